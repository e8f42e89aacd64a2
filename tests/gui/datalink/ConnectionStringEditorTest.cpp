#include "platform/datalink/ConnectionStringEditor.h"
#include "platform/data/DBConnection.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tessaly;

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// What a message box said before the test closed it.
struct TSeenBox {
    bool Seen = false;
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

// Closes the next message box that comes up (modal, so from a timer), noting
// what it said.
void CloseNextMessageBox(TSeenBox& seen, int triesLeft = 200) {
    QTimer::singleShot(10, [&seen, triesLeft] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (triesLeft > 0)
                CloseNextMessageBox(seen, triesLeft - 1);
            return;
        }
        seen.Seen = true;
        seen.Title = box->windowTitle();
        seen.Text = box->text();
        seen.Icon = box->icon();
        QTest::keyClick(box, Qt::Key_Return);
    });
}

class ConnectionStringEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        dbFile_ = dir_.filePath(QStringLiteral("sales.db"));
        // A real database file, made by the program's own data layer.
        TDBConnection make;
        make.SetConnectionString(QStringLiteral("Provider=SQLite;Create=True;Data Source=") +
                                 dbFile_);
        make.Open();
        make.Close();
        ASSERT_TRUE(QFileInfo::exists(dbFile_));
    }

    // A shown editor seeded with `text`.
    std::unique_ptr<TConnectionStringEditor> Open(const QString& text) {
        auto editor = std::make_unique<TConnectionStringEditor>();
        editor->SetConnectionString(text);
        editor->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        return editor;
    }

    // Runs EditConnectionString with `act` driving the editor once it is up.
    bool Edit(QString& text, const std::function<void(TConnectionStringEditor*)>& act) {
        bool acted = false;
        QTimer::singleShot(0, [&] {
            auto* editor =
                qobject_cast<TConnectionStringEditor*>(QApplication::activeModalWidget());
            ASSERT_NE(editor, nullptr);
            acted = true;
            act(editor);
            // A failed assertion leaves the dialog up; never hang on it.
            if (editor->isVisible())
                editor->reject();
        });
        const bool ok = EditConnectionString(&owner_, text);
        EXPECT_TRUE(acted);
        return ok;
    }

    static void ClickTab(TConnectionStringEditor* e, int index) {
        QTabBar* bar = e->PCMain->findChild<QTabBar*>();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        ASSERT_EQ(e->PCMain->currentIndex(), index);
    }

    static void ClickProvider(TConnectionStringEditor* e, const QString& name) {
        const auto found = e->LBProvider->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        QTest::mouseClick(e->LBProvider->viewport(), Qt::LeftButton, {},
                          e->LBProvider->visualItemRect(found.first()).center());
    }

    static void TypeInto(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, text);
    }

    // The line edit of the cell being edited on the "All" page, if any.
    static QLineEdit* CellEditor(TConnectionStringEditor* e) {
        const auto edits = e->TBLAll->viewport()->findChildren<QLineEdit*>();
        for (QLineEdit* edit : edits)
            if (edit->isVisible())
                return edit;
        return nullptr;
    }

    // Double-clicks a cell of the "All" page, types, and commits with Enter.
    static void EditCell(TConnectionStringEditor* e, int row, int column, const QString& text) {
        QTableWidget* t = e->TBLAll;
        const QPoint at = t->visualItemRect(t->item(row, column)).center();
        // The view opens the editor on a double click over the item it saw pressed.
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, at);
        QLineEdit* editor = CellEditor(e);
        ASSERT_NE(editor, nullptr) << "no cell editor opened";
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The view commits an item editor's text from a queued call.
        QCoreApplication::processEvents();
    }

    test::ConfigHomeGuard configHome_;
    QTemporaryDir dir_;
    QString dbFile_;
    QWidget owner_;
};

TEST_F(ConnectionStringEditorTest, SeededStringShowsOnItsPageAndComesBackUnchangedOnOK) {
    const QString seeds[] = {
        QStringLiteral(" Provider = SQLite; Data Source = '") + dbFile_ + "' ; Busy Timeout=50",
        QStringLiteral("Provider=PostgreSQL;Host=db1;Port=5433;Database=sales;User ID=me;"
                       "Password=\"se;cret\";sslmode=require"),
        QStringLiteral("Provider=ODBC;Driver={SQLite3};Database=/tmp/x.db;Uid=me;Pwd=pw"),
    };
    for (const QString& seed : seeds) {
        SCOPED_TRACE(seed.toStdString());
        QString text = seed;
        const bool ok = Edit(text, [&](TConnectionStringEditor* e) {
            EXPECT_EQ(e->PCMain->currentIndex(), TConnectionStringEditor::pgConnection);
            EXPECT_FALSE(e->LNote->isVisible());
            const QString provider = e->Model().Provider();
            if (provider == u"SQLite") {
                EXPECT_EQ(e->SWConnection->currentWidget(), e->PSQLite);
                EXPECT_EQ(e->EFileName->text(), dbFile_);
                EXPECT_FALSE(e->ChBCreate->isChecked());
            } else if (provider == u"PostgreSQL") {
                EXPECT_EQ(e->SWConnection->currentWidget(), e->PPostgreSQL);
                EXPECT_EQ(e->EHost->text(), QStringLiteral("db1"));
                EXPECT_EQ(e->EPort->text(), QStringLiteral("5433"));
                EXPECT_EQ(e->EDatabase->text(), QStringLiteral("sales"));
                EXPECT_EQ(e->EUser->text(), QStringLiteral("me"));
                EXPECT_EQ(e->EPassword->text(), QStringLiteral("se;cret"));
                EXPECT_EQ(e->EPassword->echoMode(), QLineEdit::Password);
            } else {
                EXPECT_EQ(e->SWConnection->currentWidget(), e->PODBC);
                EXPECT_TRUE(e->RBDriver->isChecked());
                EXPECT_FALSE(e->CBDsn->isEnabled());
                EXPECT_EQ(e->CBDriver->currentText(), QStringLiteral("SQLite3"));
                EXPECT_EQ(e->EOdbcUser->text(), QStringLiteral("me"));
                EXPECT_EQ(e->EOdbcPassword->echoMode(), QLineEdit::Password);
            }
            // Looking at every page is no edit.
            ClickTab(e, TConnectionStringEditor::pgAll);
            ClickTab(e, TConnectionStringEditor::pgProvider);
            ClickTab(e, TConnectionStringEditor::pgConnection);
            QTest::mouseClick(e->BtnOK, Qt::LeftButton);
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(text, seed);
    }
}

TEST_F(ConnectionStringEditorTest, CancelLeavesTheStringAsItWas) {
    const QString seed = QStringLiteral("Provider=SQLite;Data Source=") + dbFile_;
    struct Case {
        const char* name;
        std::function<void(TConnectionStringEditor*)> close;
    };
    const Case cases[] = {
        {"Cancel",
         [](TConnectionStringEditor* e) { QTest::mouseClick(e->BtnCancel, Qt::LeftButton); }},
        {"Esc", [](TConnectionStringEditor* e) { QTest::keyClick(e->EFileName, Qt::Key_Escape); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString text = seed;
        const bool ok = Edit(text, [&](TConnectionStringEditor* e) {
            TypeInto(e->EFileName, QStringLiteral("/elsewhere.db"));
            EXPECT_NE(e->ConnectionString(), seed);
            c.close(e);
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(text, seed);
    }
}

TEST_F(ConnectionStringEditorTest, EnterInAFieldAcceptsTheEdit) {
    QString text = QStringLiteral("Provider=PostgreSQL;Host=db1;Connect Timeout=5");
    const bool ok = Edit(text, [&](TConnectionStringEditor* e) {
        TypeInto(e->EHost, QStringLiteral("db2"));
        TypeInto(e->EDatabase, QStringLiteral("sales"));
        QTest::keyClick(e->EDatabase, Qt::Key_Return);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(text,
              QStringLiteral("Provider=PostgreSQL;Host=db2;Connect Timeout=5;Database=sales"));
}

TEST_F(ConnectionStringEditorTest, UnusableStringStartsBlankWithANote) {
    const QString seeds[] = {
        QStringLiteral("Provider=SQLite;Data Source"),
        QStringLiteral("Provider=MSDASQL;Password=Hunter22;DSN=x"),
        QStringLiteral("Provider=SQLite;Password Hunter22;Data Source=a.db"),
    };
    for (const QString& seed : seeds) {
        SCOPED_TRACE(seed.toStdString());
        auto e = Open(seed);
        EXPECT_TRUE(e->LNote->isVisible());
        EXPECT_FALSE(e->LNote->text().contains(QStringLiteral("Hunter22")));
        EXPECT_EQ(e->PCMain->currentIndex(), TConnectionStringEditor::pgProvider);
        EXPECT_EQ(e->LBProvider->currentItem(), nullptr);
        EXPECT_EQ(e->TBLAll->rowCount(), 0);
        ClickTab(e.get(), TConnectionStringEditor::pgConnection);
        EXPECT_EQ(e->SWConnection->currentWidget(), e->PNoProvider);
    }
    // The caller's string survives a cancel.
    QString text = seeds[0];
    EXPECT_FALSE(Edit(text, [](TConnectionStringEditor* e) { e->reject(); }));
    EXPECT_EQ(text, seeds[0]);
}

TEST_F(ConnectionStringEditorTest, ChoosingProvidersWithTheMouseAndTypingTheFields) {
    QString text = QStringLiteral("Provider=SQLite;Data Source=") + dbFile_;
    const bool ok = Edit(text, [&](TConnectionStringEditor* e) {
        ClickTab(e, TConnectionStringEditor::pgProvider);
        EXPECT_EQ(e->LBProvider->currentItem()->text(), QStringLiteral("SQLite"));
        ClickProvider(e, QStringLiteral("PostgreSQL"));
        QTest::mouseClick(e->BtnNext, Qt::LeftButton);
        ASSERT_EQ(e->PCMain->currentIndex(), TConnectionStringEditor::pgConnection);
        ASSERT_EQ(e->SWConnection->currentWidget(), e->PPostgreSQL);
        EXPECT_TRUE(e->EHost->text().isEmpty());
        // Empty is the local socket, not localhost over TCP: the hint says so.
        EXPECT_TRUE(e->EHost->placeholderText().contains(QStringLiteral("socket")));
        EXPECT_FALSE(e->EHost->placeholderText().contains(QStringLiteral("localhost")));
        TypeInto(e->EHost, QStringLiteral("db1"));
        TypeInto(e->EPort, QStringLiteral("54x32")); // the letter is refused
        TypeInto(e->EDatabase, QStringLiteral("sales"));
        TypeInto(e->EUser, QStringLiteral("me"));
        TypeInto(e->EPassword, QStringLiteral("s3cret"));
        EXPECT_EQ(e->EPassword->echoMode(), QLineEdit::Password);
        EXPECT_EQ(e->EPassword->displayText(), QString(6, e->EPassword->displayText().at(0)));

        // Back to SQLite and again to PostgreSQL: nothing typed is lost.
        ClickTab(e, TConnectionStringEditor::pgProvider);
        ClickProvider(e, QStringLiteral("SQLite"));
        ClickTab(e, TConnectionStringEditor::pgConnection);
        EXPECT_EQ(e->EFileName->text(), dbFile_);
        ClickTab(e, TConnectionStringEditor::pgProvider);
        ClickProvider(e, QStringLiteral("PostgreSQL"));
        ClickTab(e, TConnectionStringEditor::pgConnection);
        EXPECT_EQ(e->EPassword->text(), QStringLiteral("s3cret"));
        QTest::mouseClick(e->BtnOK, Qt::LeftButton);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, QStringLiteral("Provider=PostgreSQL;Host=db1;Port=5432;Database=sales;"
                                   "User ID=me;Password=s3cret"));
}

TEST_F(ConnectionStringEditorTest, ReadOnlyIsOfferedForEveryProvider) {
    const struct {
        const char* seed;
        const char* afterClick;
    } cases[] = {
        {"Provider=SQLite;Data Source=x.db", "Provider=SQLite;Data Source=x.db;Read Only=True"},
        {"Provider=PostgreSQL;Host=db1", "Provider=PostgreSQL;Host=db1;Read Only=True"},
        {"Provider=ODBC;DSN=sales", "Provider=ODBC;DSN=sales;Read Only=True"},
        // Clicking a checked box takes the keyword out again.
        {"Provider=PostgreSQL;Read Only=yes;Host=db1", "Provider=PostgreSQL;Host=db1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        QString text = QString::fromUtf8(c.seed);
        const bool wasReadOnly = text.contains(QLatin1String("Read Only"));
        const bool ok = Edit(text, [&](TConnectionStringEditor* e) {
            ClickTab(e, TConnectionStringEditor::pgConnection);
            ASSERT_TRUE(e->ChBReadOnly->isVisible());
            EXPECT_EQ(e->ChBReadOnly->isChecked(), wasReadOnly);
            QTest::mouseClick(e->ChBReadOnly, Qt::LeftButton, {},
                              QPoint(6, e->ChBReadOnly->height() / 2));
            EXPECT_EQ(e->ChBReadOnly->isChecked(), !wasReadOnly);
            QTest::mouseClick(e->BtnOK, Qt::LeftButton);
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(text, QString::fromUtf8(c.afterClick));
    }
}

TEST_F(ConnectionStringEditorTest, OdbcPageOffersWhatTheDriverManagerLists) {
    auto e = Open(QStringLiteral("Provider=ODBC;Driver={SQLite3};Database=") + dbFile_);
    QStringList drivers;
    for (int i = 0; i < e->CBDriver->count(); ++i)
        drivers << e->CBDriver->itemText(i);
    // The machine's unixODBC drivers, as odbcinst.ini names them.
    EXPECT_TRUE(drivers.contains(QStringLiteral("SQLite3"))) << drivers.join(',').toStdString();
    EXPECT_TRUE(drivers.contains(QStringLiteral("PostgreSQL Unicode")));

    // On the button's mark: the rest of a stretched radio button is no hit.
    QTest::mouseClick(e->RBDsn, Qt::LeftButton, {}, QPoint(6, e->RBDsn->height() / 2));
    EXPECT_TRUE(e->CBDsn->isEnabled());
    EXPECT_FALSE(e->CBDriver->isEnabled());
    QTest::keyClicks(e->CBDsn, QStringLiteral("sales"));
    EXPECT_EQ(e->ConnectionString(),
              QStringLiteral("Provider=ODBC;Database=") + dbFile_ + QStringLiteral(";DSN=sales"));

    QTest::mouseClick(e->RBDriver, Qt::LeftButton, {}, QPoint(6, e->RBDriver->height() / 2));
    e->CBDriver->setFocus();
    const int at = e->CBDriver->findText(QStringLiteral("PostgreSQL Unicode"));
    ASSERT_GE(at, 0);
    e->CBDriver->setCurrentIndex(at);
    TypeInto(e->EOdbcUser, QStringLiteral("me"));
    TypeInto(e->EOdbcPassword, QStringLiteral("pw"));
    EXPECT_EQ(e->ConnectionString(),
              QStringLiteral("Provider=ODBC;Database=") + dbFile_ +
                  QStringLiteral(";Driver={PostgreSQL Unicode};Uid=me;Pwd=pw"));
}

TEST_F(ConnectionStringEditorTest, AllPageEditsEveryKeyword) {
    QString text = QStringLiteral("Provider=SQLite;Data Source=") + dbFile_ +
                   QStringLiteral(";Busy Timeout=100;Mode=ReadWrite");
    const bool ok = Edit(text, [&](TConnectionStringEditor* e) {
        ClickTab(e, TConnectionStringEditor::pgAll);
        QTableWidget* t = e->TBLAll;
        ASSERT_EQ(t->rowCount(), 4);
        EXPECT_EQ(t->item(2, 0)->text(), QStringLiteral("Busy Timeout"));
        EXPECT_EQ(t->item(2, 1)->text(), QStringLiteral("100"));

        EditCell(e, 2, 1, QStringLiteral("250"));       // a value
        EditCell(e, 2, 0, QStringLiteral("Busy Wait")); // a keyword, in place

        // A new pair, keyword first.
        QTest::mouseClick(e->BtnAdd, Qt::LeftButton);
        ASSERT_EQ(t->rowCount(), 5);
        QLineEdit* keyEditor = CellEditor(e);
        ASSERT_NE(keyEditor, nullptr);
        QTest::keyClicks(keyEditor, QStringLiteral("Journal"));
        QTest::keyClick(keyEditor, Qt::Key_Return);
        QCoreApplication::processEvents();
        EditCell(e, 4, 1, QStringLiteral("wal"));

        // Remove Mode.
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                          t->visualItemRect(t->item(3, 0)).center());
        QTest::mouseClick(e->BtnRemove, Qt::LeftButton);
        ASSERT_EQ(t->rowCount(), 4);

        // A keyword that clashes is refused with a message, the row unchanged.
        TSeenBox seen;
        CloseNextMessageBox(seen);
        EditCell(e, 2, 0, QStringLiteral("data source"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen.Seen; }, 5000));
        EXPECT_EQ(seen.Title, QStringLiteral("Error"));
        EXPECT_TRUE(seen.Text.contains(QStringLiteral("already"))) << seen.Text.toStdString();
        EXPECT_EQ(t->item(2, 0)->text(), QStringLiteral("Busy Wait"));

        // The pages follow the "All" page.
        EditCell(e, 1, 1, QStringLiteral("/tmp/other.db"));
        ClickTab(e, TConnectionStringEditor::pgConnection);
        EXPECT_EQ(e->EFileName->text(), QStringLiteral("/tmp/other.db"));
        QTest::mouseClick(e->BtnOK, Qt::LeftButton);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, QStringLiteral(
                        "Provider=SQLite;Data Source=/tmp/other.db;Busy Wait=250;Journal=wal"));
}

TEST_F(ConnectionStringEditorTest, AllPageMasksPasswords) {
    auto e = Open(QStringLiteral("Provider=PostgreSQL;Host=h;Password=Hunter22;User ID=me"));
    ClickTab(e.get(), TConnectionStringEditor::pgAll);
    QTableWidget* t = e->TBLAll;
    auto* delegate = dynamic_cast<TPasswordMaskDelegate*>(t->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    auto shown = [&](int row) {
        QStyleOptionViewItem option;
        option.initFrom(t->viewport());
        option.widget = t;
        delegate->initStyleOption(&option, t->model()->index(row, 1));
        return option.text;
    };
    EXPECT_EQ(shown(1), QStringLiteral("h"));
    EXPECT_FALSE(shown(2).contains(QStringLiteral("Hunter22")));
    EXPECT_EQ(shown(2).size(), 8);

    // F2 edits the current cell, as a double click does.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(t->item(2, 1)).center());
    QTest::keyClick(t, Qt::Key_F2);
    QLineEdit* editor = CellEditor(e.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->echoMode(), QLineEdit::Password);
    QTest::keyClick(editor, Qt::Key_Escape);

    // A keyword renamed to a password keyword is masked from then on.
    EditCell(e.get(), 3, 0, QStringLiteral("Pwd"));
    EXPECT_NE(shown(3), QStringLiteral("me"));
}

TEST_F(ConnectionStringEditorTest, BrowseFillsTheFileName) {
    auto e = Open(QStringLiteral("Provider=SQLite;Data Source=/tmp/old.db"));
    QString askedWith;
    bool askedCreate = true;
    e->SetFileChooser([&](QWidget*, const QString& current, bool create) {
        askedWith = current;
        askedCreate = create;
        return dbFile_;
    });
    QTest::mouseClick(e->BtnBrowse, Qt::LeftButton);
    EXPECT_EQ(askedWith, QStringLiteral("/tmp/old.db"));
    EXPECT_FALSE(askedCreate);
    EXPECT_EQ(e->EFileName->text(), dbFile_);

    e->SetFileChooser([](QWidget*, const QString&, bool) { return QString(); });
    QTest::mouseClick(e->ChBCreate, Qt::LeftButton);
    QTest::mouseClick(e->BtnBrowse, Qt::LeftButton); // given up: nothing changes
    EXPECT_EQ(e->ConnectionString(), QStringLiteral("Provider=SQLite;Data Source=") + dbFile_ +
                                         QStringLiteral(";Create=True"));
}

TEST_F(ConnectionStringEditorTest, TestConnectionSaysWhetherItWorked) {
    struct Case {
        const char* name;
        QString seed;
        bool works;
        QString textHas;
    };
    const QString missing = dir_.filePath(QStringLiteral("missing.db"));
    const Case cases[] = {
        {"existing file", QStringLiteral("Provider=SQLite;Data Source=") + dbFile_, true,
         QStringLiteral("Test connection succeeded.")},
        {"missing file", QStringLiteral("Provider=SQLite;Data Source=") + missing, false,
         QStringLiteral("does not exist")},
        {"ODBC driver", QStringLiteral("Provider=ODBC;Driver={SQLite3};Database=") + dbFile_, true,
         QStringLiteral("Test connection succeeded.")},
        {"no server",
         QStringLiteral("Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=x;"
                        "User ID=me;Password=Hunter22;Connect Timeout=2"),
         false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = Open(c.seed);
        TSeenBox seen;
        CloseNextMessageBox(seen);
        QTest::mouseClick(e->BtnTest, Qt::LeftButton);
        ASSERT_TRUE(seen.Seen);
        EXPECT_EQ(seen.Icon, c.works ? QMessageBox::Information : QMessageBox::Critical);
        EXPECT_TRUE(seen.Text.contains(c.textHas)) << seen.Text.toStdString();
        EXPECT_FALSE(seen.Text.contains(QStringLiteral("Hunter22"))) << seen.Text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(missing)) << "a test must not create the file";
        EXPECT_FALSE(e->Model().Modified());
    }
}

TEST_F(ConnectionStringEditorTest, TestConnectionUsesTheStringBeingEdited) {
    auto e = Open(QStringLiteral("Provider=SQLite;Data Source=") + dbFile_);
    const QString fresh = dir_.filePath(QStringLiteral("fresh.db"));
    TypeInto(e->EFileName, fresh);
    QTest::mouseClick(e->ChBCreate, Qt::LeftButton);
    TSeenBox seen;
    CloseNextMessageBox(seen);
    QTest::mouseClick(e->BtnTest, Qt::LeftButton);
    ASSERT_TRUE(seen.Seen);
    EXPECT_EQ(seen.Text, QStringLiteral("Test connection succeeded."));
    EXPECT_TRUE(QFileInfo::exists(fresh));
}

} // namespace
