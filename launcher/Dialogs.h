#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The launcher's modal questions to the user, behind an interface so tests
// can answer them.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // An open-file dialog owned by `owner`, with no initial folder, offering
    // `filters` ("Name (*.a, *.b)", or ProgramsFilter()) in order; only an
    // existing file can be chosen. Returns the chosen path, or the empty text
    // when cancelled.
    virtual QString openFile(QWidget* owner, const QStringList& filters) = 0;

    // A question box with the buttons Yes and No and an empty title; true
    // only for Yes.
    virtual bool askYesNo(QWidget* owner, const QString& question) = 0;

    // An error box with one OK button and an empty title.
    virtual void showError(QWidget* owner, const QString& message) = 0;
};

// The real dialogs of the toolkit.
class QtDialogs : public Dialogs {
public:
    QString openFile(QWidget* owner, const QStringList& filters) override;
    bool askYesNo(QWidget* owner, const QString& question) override;
    void showError(QWidget* owner, const QString& message) override;
};

// The first filter of the dialog that picks the engine program: "Programs
// (*.exe)" on Windows; elsewhere programs have no extension, and the real
// dialog shows only executable files (and folders) while it is selected.
QString ProgramsFilter();

// A filter in the toolkit's own syntax, which separates patterns by spaces:
// "Name (*.a, *.b)" becomes "Name (*.a *.b)".
QString ToolkitFilter(const QString& filter);
