#pragma once
// The two ways a save of the settings file fails here: the file is read-only, or the disk gives
// out after part of the new contents has been written. Breaks every save while it lives.

#include "hooks.h"

#include <QFile>
#include <QIODevice>
#include <stdexcept>
#include <sys/stat.h>

enum class SaveFailure { ReadOnlyFile, DiskGivesOut };

inline const char* NameOf(SaveFailure how)
{
    return how == SaveFailure::ReadOnlyFile ? "read-only file" : "disk gives out";
}

class BrokenSave {
public:
    BrokenSave(SaveFailure how, const QString& path) : path_(QFile::encodeName(path))
    {
        if (how == SaveFailure::ReadOnlyFile) {
            readOnly_ = chmod(path_.constData(), 0444) == 0;
        } else {
            hooks_->beforeCommit = [](QIODevice& out) {
                out.write("[Main]\nPortNo=8\n");  // part of the new contents
                throw std::runtime_error("no space left");
            };
        }
    }
    ~BrokenSave()
    {
        if (readOnly_) chmod(path_.constData(), 0644);
    }
    BrokenSave(const BrokenSave&) = delete;
    BrokenSave& operator=(const BrokenSave&) = delete;

    // False when the file could not be made read-only.
    bool Broken() const { return readOnly_ || bool(hooks_->beforeCommit); }

private:
    QByteArray path_;
    bool readOnly_ = false;
    HookGuard hooks_;
};
