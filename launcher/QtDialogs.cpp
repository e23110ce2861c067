#include "Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

QString ToolkitFilter(const QString& filter) {
    qsizetype open = filter.lastIndexOf(u'(');
    if (open < 0)
        return filter;
    QString patterns = filter.mid(open);
    patterns.replace(QStringLiteral(", "), QStringLiteral(" "));
    patterns.replace(u',', u' ');
    return filter.left(open) + patterns;
}

QString QtDialogs::openFile(QWidget* owner, const QStringList& filters) {
    QStringList toolkitFilters;
    for (const QString& filter : filters)
        toolkitFilters << ToolkitFilter(filter);
    return QFileDialog::getOpenFileName(owner, QString(), QString(), toolkitFilters.join(QStringLiteral(";;")));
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

bool QtDialogs::askYesNo(QWidget* owner, const QString& question) {
    return Ask(owner, QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void QtDialogs::showError(QWidget* owner, const QString& message) {
    Ask(owner, QMessageBox::Critical, message, QMessageBox::Ok);
}
