#include "Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace {

// Runs `answer` on the modal dialog once it is up, from inside its own loop.
template <class D>
void WhenShown(std::function<void(D*)> answer) {
    QTimer::singleShot(0, [answer] {
        D* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!dialog)
            qFatal("no modal dialog is showing");
        answer(dialog);
    });
}

// What a message box showed: its owner, icon, buttons and text, with an
// empty title and the text as plain text.
struct Seen {
    QWidget* owner = nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QString text;

    static Seen Of(QMessageBox* box) {
        bool plain = box->windowTitle().isEmpty() && box->textFormat() == Qt::PlainText;
        return {box->parentWidget(), box->icon(), box->standardButtons(), plain ? box->text() : "<title or markup>"};
    }
    bool operator==(const Seen&) const = default;
};

}  // namespace

// The toolkit's own dialogs, answered as a user would.
class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void question_data() {
        QTest::addColumn<QMessageBox::StandardButton>("answer");  // NoButton: Escape
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes") << QMessageBox::Yes << true;
        QTest::newRow("No") << QMessageBox::No << false;
        QTest::newRow("Escape") << QMessageBox::NoButton << false;
    }
    void question() {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, yes);
        QWidget owner;
        owner.show();
        Seen seen;
        WhenShown<QMessageBox>([&](QMessageBox* box) {
            seen = Seen::Of(box);
            if (answer == QMessageBox::NoButton)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(answer)->click();
        });
        QCOMPARE(QtDialogs().askYesNo(&owner, "Remove /g/<b>Quest/main.script?"), yes);
        QCOMPARE(seen, (Seen{&owner, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                             "Remove /g/<b>Quest/main.script?"}));
    }

    void error() {
        QWidget owner;
        owner.show();
        Seen seen;
        WhenShown<QMessageBox>([&](QMessageBox* box) {
            seen = Seen::Of(box);
            box->button(QMessageBox::Ok)->click();
        });
        QtDialogs().showError(&owner, "Could not run engine.");
        QCOMPARE(seen, (Seen{&owner, QMessageBox::Critical, QMessageBox::Ok, "Could not run engine."}));
    }

    // The filters reach the dialog in the toolkit's syntax, in order; only
    // existing files can be chosen.
    void openFile_data() {
        QTest::addColumn<bool>("choose");
        QTest::newRow("chosen") << true;
        QTest::newRow("cancelled") << false;
    }
    void openFile() {
        QFETCH(bool, choose);
        QTemporaryDir folder;
        QString game = folder.filePath("main.script");
        QFile file(game);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QWidget owner;
        owner.show();
        QWidget* parent = nullptr;
        QFileDialog::FileMode mode = QFileDialog::Directory;
        QStringList filters;
        WhenShown<QFileDialog>([&](QFileDialog* dialog) {
            parent = dialog->parentWidget();
            mode = dialog->fileMode();
            filters = dialog->nameFilters();
            if (choose) {
                dialog->selectFile(game);
                QMetaObject::invokeMethod(dialog, "accept");
            } else {
                dialog->reject();
            }
        });
        QString chosen = QtDialogs().openFile(&owner, {"Caldra 2 games (*.script, *.nut)", "All files (*)"});
        QCOMPARE(chosen, choose ? game : QString());
        QCOMPARE(parent, &owner);
        QCOMPARE(mode, QFileDialog::ExistingFile);
        QCOMPARE(filters, QStringList({"Caldra 2 games (*.script *.nut)", "All files (*)"}));
    }

    void filtersInTheToolkitsSyntax_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("toolkit");
        QTest::newRow("comma list") << "Caldra 2 games (*.script, *.nut)" << "Caldra 2 games (*.script *.nut)";
        QTest::newRow("comma without space") << "Games (*.script,*.nut)" << "Games (*.script *.nut)";
        QTest::newRow("one pattern") << "Programs (*.exe)" << "Programs (*.exe)";
        QTest::newRow("everything") << "All files (*)" << "All files (*)";
    }
    void filtersInTheToolkitsSyntax() {
        QFETCH(QString, filter);
        QFETCH(QString, toolkit);
        QCOMPARE(ToolkitFilter(filter), toolkit);
    }
};

QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
