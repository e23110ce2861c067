/*
 * Runs the launcher's window; the dialogs it uses are declared first, so they outlive it.
 */
#include "Application.h"
#include "Dialogs.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QtDialogs dialogs;
    Application window(dialogs);
    window.create();
    app.exec();
    return 0;
}
