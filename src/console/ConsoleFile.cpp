#include "console/ConsoleFile.h"

#include "platform/editor/TextEditor.h"
#include "platform/vcl/ErrorBox.h"
#include "platform/vcl/Exception.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

namespace tessaly {

namespace {

const QString kSqlFilter = QStringLiteral("SQL files (*.sql);;All files (*)");

QString AskFileName(QWidget* parent, TConsoleFile::TFileQuestion question,
                    const QString& suggested) {
    if (question == TConsoleFile::TFileQuestion::Open)
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Open SQL File"), suggested,
                                            kSqlFilter);
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save SQL File As"), suggested,
                                        kSqlFilter);
}

// The local .sql files a drag carries.
QStringList DroppedSqlFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && TConsoleFile::IsSqlFile(url.toLocalFile()))
            files.append(url.toLocalFile());
    }
    return files;
}

} // namespace

TConsoleFile::TConsoleFile(QWidget* window, TTextEditor* editor, const QString& baseCaption)
    : QObject(window), window_(window), editor_(editor), baseCaption_(baseCaption),
      recent_(RecentSqlFilesKey()) {
    auto action = [this](const QString& text, const QString& name, QKeySequence key) {
        auto* a = new QAction(text, window_);
        a->setObjectName(name);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        window_->addAction(a);
        return a;
    };
    acOpen = action(QStringLiteral("Open ..."), QStringLiteral("acOpen"),
                    QKeySequence(Qt::CTRL | Qt::Key_O));
    acOpen->setToolTip(QStringLiteral("Open an SQL file (Ctrl+O)"));
    acSave = action(QStringLiteral("Save"), QStringLiteral("acSave"),
                    QKeySequence(Qt::CTRL | Qt::Key_S));
    acSave->setToolTip(QStringLiteral("Save the SQL text to its file (Ctrl+S)"));
    acSaveAs = action(QStringLiteral("Save As ..."), QStringLiteral("acSaveAs"),
                      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    connect(acOpen, &QAction::triggered, this, GuardedSlot([this] { OpenAsked(); }));
    connect(acSave, &QAction::triggered, this, GuardedSlot([this] { Save(); }));
    connect(acSaveAs, &QAction::triggered, this, GuardedSlot([this] { SaveAs(); }));

    RecentMenu = new QMenu(window_);
    RecentMenu->setObjectName(QStringLiteral("RecentMenu"));
    connect(RecentMenu, &QMenu::aboutToShow, this, [this] { FillRecentMenu(); });
    acOpen->setMenu(RecentMenu);

    connect(editor_, &QsciScintilla::modificationChanged, this, [this] { Announce(); });
    editor_->setAcceptDrops(true);
    editor_->viewport()->installEventFilter(this);
}

TConsoleFile::TFilePrompt& TConsoleFile::FilePrompt() {
    static TFilePrompt prompt = &AskFileName;
    return prompt;
}

bool TConsoleFile::IsSqlFile(const QString& path) {
    return QFileInfo(path).suffix().compare(QStringLiteral("sql"), Qt::CaseInsensitive) == 0;
}

bool TConsoleFile::Modified() const {
    return editor_->isModified();
}

QString TConsoleFile::Caption() const {
    if (path_.isEmpty())
        return baseCaption_;
    return baseCaption_ + QStringLiteral(" - ") + QFileInfo(path_).fileName() +
           (Modified() ? QStringLiteral(" *") : QString());
}

void TConsoleFile::Announce() {
    emit CaptionChanged(Caption());
}

void TConsoleFile::OpenFile(const QString& path) {
    TSqlFileText file = ReadSqlFile(path);
    editor_->setText(file.Text);
    editor_->SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
    editor_->setCursorPosition(0, 0);
    editor_->setModified(false);
    file.Text.clear();
    format_ = std::move(file);
    path_ = QFileInfo(path).absoluteFilePath();
    recent_.Load();
    recent_.Add(path_);
    Announce();
}

void TConsoleFile::SaveTo(const QString& path) {
    TSqlFileText file = format_;
    file.Text = editor_->text();
    WriteSqlFile(path, file);
    path_ = QFileInfo(path).absoluteFilePath();
    editor_->setModified(false);
    recent_.Load();
    recent_.Add(path_);
    Announce();
}

bool TConsoleFile::Save() {
    if (path_.isEmpty())
        return SaveAs();
    SaveTo(path_);
    return true;
}

bool TConsoleFile::SaveAs() {
    const QString path =
        FilePrompt()(window_, TFileQuestion::SaveAs, path_.isEmpty() ? QDir::homePath() : path_);
    if (path.isEmpty())
        return false;
    SaveTo(path);
    return true;
}

bool TConsoleFile::MayDiscard(bool evenUntitled) {
    if (!Modified())
        return true;
    if (path_.isEmpty() && (!evenUntitled || editor_->text().trimmed().isEmpty()))
        return true;
    const QString name =
        path_.isEmpty() ? QStringLiteral("the SQL text") : QFileInfo(path_).fileName();
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"),
                    QStringLiteral("Save the changes to \"%1\"?").arg(name),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, window_);
    box.setObjectName(QStringLiteral("SaveChangesBox"));
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
    case QMessageBox::Save:
        try {
            return Save();
        } catch (const EAbort&) {
            throw;
        } catch (const Exception& e) {
            // The text stays; the user decides again once told why.
            ShowErrorBox(e.Message());
            return false;
        }
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void TConsoleFile::OpenAsked() {
    if (!MayDiscard(true))
        return;
    const QString path = FilePrompt()(window_, TFileQuestion::Open,
                                      path_.isEmpty() ? QDir::homePath() : QFileInfo(path_).path());
    if (!path.isEmpty())
        OpenFile(path);
}

void TConsoleFile::FillRecentMenu() {
    RecentMenu->clear();
    recent_.Load();
    for (const QString& path : recent_.Files()) {
        QAction* item = RecentMenu->addAction(QDir::toNativeSeparators(path));
        connect(item, &QAction::triggered, this, GuardedSlot([this, path] {
                    if (!MayDiscard(true))
                        return;
                    if (!QFileInfo::exists(path)) {
                        recent_.Remove(path);
                        throw Exception(QStringLiteral("\"%1\" no longer exists.")
                                            .arg(QDir::toNativeSeparators(path)));
                    }
                    OpenFile(path);
                }));
    }
    if (RecentMenu->isEmpty())
        RecentMenu->addAction(QStringLiteral("(no recent files)"))->setEnabled(false);
}

bool TConsoleFile::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (DroppedSqlFiles(drag->mimeData()).isEmpty())
            break;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = DroppedSqlFiles(drop->mimeData());
        if (files.isEmpty())
            break;
        drop->acceptProposedAction();
        Guarded([this, file = files.first()] {
            if (MayDiscard(true))
                OpenFile(file);
        });
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tessaly
