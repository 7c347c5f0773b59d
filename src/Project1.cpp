#include "window/Unit1.h"

int main()
{
    return ProgramMain([] {
        Application->Initialize();
        Application->MainFormOnTaskBar = true;
        Application->CreateForm(Form1);
        Application->Run();
    });
}
