#pragma once
// Fonts: the Windows families a form asks for, as the faces this machine has, and control texts
// that a tall fallback face does not cut.

#include <QList>
#include <QStringList>

class QFont;
class QPoint;
class QRect;
class QStyle;
class QWidget;

// Loads the faces the program knows where to find, and says on stderr when no face covers the
// window's Chinese texts. Once, after the application exists.
void LoadFonts();

// The faces that may stand for a Windows family here, best first, each a family list whose
// first face gives the Latin letters. Empty for a family nobody maps.
QList<QStringList> FacesFor(const QString& windowsFamily);

// Gives the form and its controls, for each Windows family they ask for, the first face of
// FacesFor in which every text of that family fits its control and no character is missing.
// Finding it draws every text in the faces it tries: the choice is kept in the user's cache
// folder ($XDG_CACHE_HOME, else ~/.cache, vezizoreza/faces), for the same form on the same font
// files, and the next start takes it from there.
void ChooseFaces(QWidget* form);

// Off: each family takes the first face of FacesFor as it is, unfitted and uncached (for the
// start-up bench, to weigh the choice).
void SetFaceFitting(bool on);

// How far a one-line text, drawn by Qt in `rect` with `flags`, must move so that its ink lies
// inside `rect`. Qt puts the baseline below the tallest ascent of the faces on the line, and a
// CJK face's is a third taller than its glyphs. False when the ink cannot lie inside at all.
bool PlaceText(const QFont& font, const QRect& rect, int flags, const QString& text, QPoint* shift);

// The style every control draws with: `base`, with texts placed by PlaceText and group titles
// as tall as their ink.
QStyle* NewFormStyle(QStyle* base);
