/*
 * Puts the real Qt dialogs behind QtDialogs on screen, answers them from code and checks what was
 * shown and returned. A modal dialog blocks its caller, so a test first queues its answer with
 * WhenShown and then makes the call; the dialog's own event loop runs the answer. The answer
 * copies what it sees into the test's local variables and must close the dialog, or the call would
 * not return. The comparisons follow the call, once those variables are filled in.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QAbstractProxyModel>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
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
    // A zero timer fires only once an event loop runs, so WhenShown has to come before the
    // blocking call. `answer` is captured by copy because the parameter is gone by then; the
    // test's locals it refers to are still alive, as the test is waiting inside the dialog call.
    QTimer::singleShot(0, [answer] {
        D* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        // Aborts instead of returning: with nobody to answer it, a dialog of another type would
        // keep the test waiting.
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
        // A title or another text format swaps the text for a marker that no test expects, so one
        // comparison of Seen covers those two properties as well.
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
            // Escape has no button to click, hence the key press. Qt maps it to the No button of a
            // Yes/No box, so the expected answer is false.
            if (answer == QMessageBox::NoButton)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(answer)->click();
        });
        // The file name holds a bold tag on purpose: shown as rich text, the tag would vanish and
        // the user would be asked about a different name.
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
        // The file must really exist, though empty: a dialog in ExistingFile mode does not accept
        // a name that is not on disk.
        QFile file(game);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QWidget owner;
        owner.show();
        QWidget* parent = nullptr;
        // Starts as a mode other than the expected one, so the check below cannot pass unless the
        // answer ran and read the dialog.
        QFileDialog::FileMode mode = QFileDialog::Directory;
        QStringList filters;
        WhenShown<QFileDialog>([&](QFileDialog* dialog) {
            parent = dialog->parentWidget();
            mode = dialog->fileMode();
            filters = dialog->nameFilters();
            if (choose) {
                dialog->selectFile(game);
                // QFileDialog makes accept() protected, so it is called by name through the
                // meta-object system.
                QMetaObject::invokeMethod(dialog, "accept");
            } else {
                dialog->reject();
            }
        });
        QString chosen = QtDialogs().openFile(&owner, {"Caldra 2 games (*.script, *.bytecode)", "All files (*)"});
        // Cancelling must give an empty text; QString's comparison does not tell a null string
        // from an empty one.
        QCOMPARE(chosen, choose ? game : QString());
        QCOMPARE(parent, &owner);
        QCOMPARE(mode, QFileDialog::ExistingFile);
        QCOMPARE(filters, QStringList({"Caldra 2 games (*.script *.bytecode)", "All files (*)"}));
    }

    // The programs filter shows executable files and folders only; "All
    // files" shows everything.
    void programsFilterShowsExecutables() {
        QTemporaryDir folder;
        QDir(folder.path()).mkdir("bin");
        for (const char* name : {"engine", "notes.txt"}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Of the two files only "engine" gets an execute permission, so the file's mode and not
        // its name decides what the filter shows. "bin" is there because folders have to stay
        // listed for the user to walk through them.
        QVERIFY(QFile::setPermissions(folder.filePath("engine"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QWidget owner;
        owner.show();
        QStringList programs, all;
        WhenShown<QFileDialog>([&](QFileDialog* dialog) {
            dialog->setDirectory(folder.path());
            // Lists the folder as the dialog presents it: the folder's index in the file system
            // model is mapped through the proxy, which does the filtering, and the proxy's rows
            // below it are read. Without such a proxy the list stays empty.
            auto shown = [dialog, &folder] {
                QStringList names;
                QAbstractProxyModel* model = dialog->proxyModel();
                auto* files = model ? qobject_cast<QFileSystemModel*>(model->sourceModel()) : nullptr;
                if (!files)
                    return names;
                QModelIndex at = model->mapFromSource(files->index(folder.path()));
                for (int row = 0; row < model->rowCount(at); ++row)
                    names << model->index(row, 0, at).data().toString();
                // Sorted so that the result does not depend on the order in which the dialog
                // arranges its rows.
                names.sort();
                return names;
            };
            // QFileSystemModel reads folders in a background thread, so the rows come in later;
            // this keeps handling events until some have arrived.
            QTRY_VERIFY(!shown().isEmpty());
            programs = shown();
            dialog->selectNameFilter("All files (*)");
            // selectNameFilter() does not emit filterSelected as a user's choice in the list does,
            // so the signal is sent by hand.
            emit dialog->filterSelected("All files (*)");
            all = shown();
            dialog->reject();
        });
        // The programs filter is given first, so it is the one in force when the dialog opens and
        // the first listing is taken.
        QCOMPARE(QtDialogs().openFile(&owner, {ProgramsFilter(), "All files (*)"}), QString());
        QCOMPARE(programs, QStringList({"bin", "engine"}));
        QCOMPARE(all, QStringList({"bin", "engine", "notes.txt"}));
    }

    void filtersInTheToolkitsSyntax_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("toolkit");
        // Qt separates patterns with spaces, so a comma, with or without a space after it, has to
        // end up as a single space.
        QTest::newRow("comma list") << "Caldra 2 games (*.script, *.bytecode)" << "Caldra 2 games (*.script *.bytecode)";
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
