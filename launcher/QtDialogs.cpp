/*
 * Shows the launcher's file and message dialogs with Qt, each call blocking until the user
 * answers. File filters are first translated to Qt's syntax; outside Windows, a leading programs
 * filter also puts a proxy model into the dialog that narrows its listing to executables.
 */
#include "Dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QSortFilterProxyModel>

QString ToolkitFilter(const QString& filter) {
    // Only the text from the last parenthesis on is rewritten, so commas in the name survive.
    qsizetype open = filter.lastIndexOf(u'(');
    if (open < 0)
        return filter;
    QString patterns = filter.mid(open);
    // The pair goes first, or ", " would become two spaces; the next pass catches "*.a,*.b".
    patterns.replace(QStringLiteral(", "), QStringLiteral(" "));
    patterns.replace(u',', u' ');
    return filter.left(open) + patterns;
}

QString ProgramsFilter() {
#ifdef _WIN32
    return QStringLiteral("Programs (*.exe)");
#else
    return QStringLiteral("Programs (*)");
#endif
}

namespace {

// Hides what is neither a folder nor an executable file while `active`.
class ExecutablesOnly : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setActive(bool active) {
        active_ = active;
        // Makes the view filter again the rows it has already loaded.
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (!active_)
            return true;
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!files)
            return true;
        QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        // Folders stay visible so the user can still browse to a program.
        return info.isDir() || (info.isFile() && info.isExecutable());
    }

private:
    bool active_ = true;
};

}  // namespace

QString QtDialogs::openFile(QWidget* owner, const QStringList& filters) {
    QStringList toolkitFilters;
    for (const QString& filter : filters)
        toolkitFilters << ToolkitFilter(filter);
    QFileDialog dialog(owner);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(toolkitFilters);
#ifndef _WIN32
    if (!filters.isEmpty() && filters.first() == ProgramsFilter()) {
        // Only the toolkit's own dialog takes a filtering model.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // The dialog is the parent, so it deletes the model.
        auto* executables = new ExecutablesOnly(&dialog);
        dialog.setProxyModel(executables);
        // The signal reports filters in translated form, so the comparison needs that form too.
        // The model starts active because the first filter is the one selected on opening.
        const QString programs = toolkitFilters.first();
        QObject::connect(&dialog, &QFileDialog::filterSelected, executables,
                         [executables, programs](const QString& filter) { executables->setActive(filter == programs); });
    }
#endif
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // Gives the empty text should the list be empty.
    return dialog.selectedFiles().value(0);
}

namespace {

// Message texts hold paths, which must show as typed, never as markup.
QMessageBox::StandardButton Ask(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                                QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, QString(), text, buttons, owner);
    box.setTextFormat(Qt::PlainText);
    return QMessageBox::StandardButton(box.exec());
}

}  // namespace

// Any result but Yes, such as dismissing the box, counts as no.
bool QtDialogs::askYesNo(QWidget* owner, const QString& question) {
    return Ask(owner, QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void QtDialogs::showError(QWidget* owner, const QString& message) {
    Ask(owner, QMessageBox::Critical, message, QMessageBox::Ok);
}
