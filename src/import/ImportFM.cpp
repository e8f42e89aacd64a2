#include "import/ImportFM.h"

#include "import/CsvDetect.h"
#include "import/CsvReader.h"
#include "import/ImportError.h"
#include "import/Importer.h"
#include "import/TextDecoder.h"
#include "platform/data/DBConnection.h"
#include "platform/vcl/ErrorBox.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaly {

namespace {

constexpr int kPreviewRecords = 20;

struct TDelimiterChoice {
    const char* Name;
    char Delimiter;
};
constexpr TDelimiterChoice kDelimiters[] = {
    {"Comma (,)", ','}, {"Semicolon (;)", ';'}, {"Tab", '\t'}, {"Pipe (|)", '|'}};

const char* const kEncodings[] = {"UTF-8",        "UTF-16LE",   "UTF-16BE",
                                  "windows-1252", "ISO-8859-1", "ISO-8859-15"};

QString Megabytes(qint64 bytes) {
    return QLocale::c().toString(bytes / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

} // namespace

TFMImport::TOpenPrompt& TFMImport::OpenPrompt() {
    static TOpenPrompt prompt = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Import CSV file"), QString(),
                                            QStringLiteral("CSV files (*.csv *.txt *.tsv);;"
                                                           "All files (*)"));
    };
    return prompt;
}

TFMImport::TFMImport(QWidget* parent, TDBConnection& connection, const QString& caption)
    : QDialog(parent), connection_(connection) {
    setObjectName(QStringLiteral("FMImport"));
    setWindowTitle(caption);
    resize(760, 640);

    EFile = new QLineEdit(this);
    EFile->setObjectName(QStringLiteral("EFile"));
    BtnBrowse = new QPushButton(QStringLiteral("Browse ..."), this);
    BtnBrowse->setObjectName(QStringLiteral("BtnBrowse"));
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(EFile, 1);
    fileRow->addWidget(BtnBrowse);

    CBEncoding = new QComboBox(this);
    CBEncoding->setObjectName(QStringLiteral("CBEncoding"));
    CBEncoding->setEditable(true);
    for (const char* e : kEncodings)
        CBEncoding->addItem(QString::fromLatin1(e));
    CBDelimiter = new QComboBox(this);
    CBDelimiter->setObjectName(QStringLiteral("CBDelimiter"));
    for (const auto& d : kDelimiters)
        CBDelimiter->addItem(QString::fromLatin1(d.Name), QVariant(int(d.Delimiter)));
    CBQuote = new QComboBox(this);
    CBQuote->setObjectName(QStringLiteral("CBQuote"));
    CBQuote->addItem(QStringLiteral("Double quote (\")"), QVariant(int('"')));
    CBQuote->addItem(QStringLiteral("Single quote (')"), QVariant(int('\'')));
    ChBHeader = new QCheckBox(QStringLiteral("First row names the columns"), this);
    ChBHeader->setObjectName(QStringLiteral("ChBHeader"));
    ChBHeader->setChecked(true);
    ChBEmptyNull = new QCheckBox(QStringLiteral("Empty fields are NULL"), this);
    ChBEmptyNull->setObjectName(QStringLiteral("ChBEmptyNull"));
    ChBEmptyNull->setChecked(true);

    auto* form = new QFormLayout;
    // Labels of rows that hold more than one widget get their buddy by hand,
    // else the "&" would show instead of making a shortcut.
    auto* fileLabel = new QLabel(QStringLiteral("&File:"), this);
    fileLabel->setBuddy(EFile);
    form->addRow(fileLabel, fileRow);
    form->addRow(QStringLiteral("&Encoding:"), CBEncoding);
    form->addRow(QStringLiteral("&Delimiter:"), CBDelimiter);
    form->addRow(QStringLiteral("&Quote:"), CBQuote);
    form->addRow(QString(), ChBHeader);
    form->addRow(QString(), ChBEmptyNull);

    TWPreview = new QTableWidget(this);
    TWPreview->setObjectName(QStringLiteral("TWPreview"));
    TWPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TWPreview->verticalHeader()->setVisible(false);
    LPreview = new QLabel(this);
    LPreview->setObjectName(QStringLiteral("LPreview"));
    LPreview->setWordWrap(true);

    ETable = new QLineEdit(this);
    ETable->setObjectName(QStringLiteral("ETable"));
    ChBCreate = new QCheckBox(QStringLiteral("Create a new table"), this);
    ChBCreate->setObjectName(QStringLiteral("ChBCreate"));
    ChBCreate->setChecked(true);
    auto* tableRow = new QHBoxLayout;
    tableRow->addWidget(ETable, 1);
    tableRow->addWidget(ChBCreate);
    MCreate = new QPlainTextEdit(this);
    MCreate->setObjectName(QStringLiteral("MCreate"));
    MCreate->setPlaceholderText(
        QStringLiteral("The CREATE TABLE statement appears here once the file is read."));
    MCreate->setMaximumHeight(140);
    LProgress = new QLabel(this);
    LProgress->setObjectName(QStringLiteral("LProgress"));
    LProgress->setWordWrap(true);
    LProgress->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* target = new QFormLayout;
    auto* tableLabel = new QLabel(QStringLiteral("&Table:"), this);
    tableLabel->setBuddy(ETable);
    target->addRow(tableLabel, tableRow);

    BtnImport = new QPushButton(QStringLiteral("&Import"), this);
    BtnImport->setObjectName(QStringLiteral("BtnImport"));
    // Enter in the file box reads the file; it must not start an import.
    for (QPushButton* b : {BtnBrowse, BtnImport})
        b->setAutoDefault(false);
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnCancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnImport);
    buttons->addWidget(BtnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(TWPreview, 1);
    layout->addWidget(LPreview);
    layout->addLayout(target);
    layout->addWidget(MCreate);
    layout->addWidget(LProgress);
    layout->addLayout(buttons);

    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(200);
    connect(progressTimer_, &QTimer::timeout, this, [this] { ShowProgress(); });

    connect(BtnBrowse, &QPushButton::clicked, this, GuardedSlot([this] { BtnBrowseClick(); }));
    connect(BtnImport, &QPushButton::clicked, this, GuardedSlot([this] { BtnImportClick(); }));
    connect(BtnCancel, &QPushButton::clicked, this, GuardedSlot([this] { BtnCancelClick(); }));
    connect(EFile, &QLineEdit::editingFinished, this, GuardedSlot([this] {
                if (!running_)
                    SetFile(EFile->text());
            }));
    connect(CBEncoding, &QComboBox::currentTextChanged, this,
            GuardedSlot([this] { FormatChanged(); }));
    connect(CBDelimiter, &QComboBox::currentIndexChanged, this,
            GuardedSlot([this] { FormatChanged(); }));
    connect(CBQuote, &QComboBox::currentIndexChanged, this,
            GuardedSlot([this] { FormatChanged(); }));
    connect(ChBHeader, &QCheckBox::toggled, this, GuardedSlot([this] { FormatChanged(); }));
    connect(ChBEmptyNull, &QCheckBox::toggled, this, GuardedSlot([this] { Invalidate(); }));
    connect(ETable, &QLineEdit::textEdited, this, GuardedSlot([this] { Invalidate(); }));
    connect(ChBCreate, &QCheckBox::toggled, this, GuardedSlot([this] { Invalidate(); }));
}

TFMImport::~TFMImport() = default;

TCsvFormat TFMImport::CurrentFormat() const {
    TCsvFormat f;
    f.Encoding = CBEncoding->currentText().trimmed().toLatin1();
    f.Delimiter = static_cast<char>(CBDelimiter->currentData().toInt());
    f.Quote = static_cast<char>(CBQuote->currentData().toInt());
    f.Header = ChBHeader->isChecked();
    return f;
}

void TFMImport::ShowFormat(const TCsvFormat& format) {
    showingFormat_ = true;
    CBEncoding->setCurrentText(QString::fromLatin1(format.Encoding));
    const int d = CBDelimiter->findData(QVariant(int(format.Delimiter)));
    CBDelimiter->setCurrentIndex(d < 0 ? 0 : d);
    const int q = CBQuote->findData(QVariant(int(format.Quote)));
    CBQuote->setCurrentIndex(q < 0 ? 0 : q);
    ChBHeader->setChecked(format.Header);
    showingFormat_ = false;
}

void TFMImport::SetFile(const QString& path) {
    EFile->setText(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        TWPreview->clear();
        TWPreview->setRowCount(0);
        TWPreview->setColumnCount(0);
        LPreview->setText(QStringLiteral("The file cannot be opened: %1").arg(file.errorString()));
        Invalidate();
        return;
    }
    ShowFormat(TCsvDetect::Detect(file));
    if (ETable->text().isEmpty()) {
        // A table name from the file's name, as a user would write it.
        QString base = QFileInfo(path).completeBaseName();
        for (QChar& c : base)
            if (!c.isLetterOrNumber())
                c = u'_';
        ETable->setText(base);
    }
    Invalidate();
    UpdatePreview();
}

void TFMImport::FormatChanged() {
    if (showingFormat_)
        return;
    Invalidate();
    UpdatePreview();
}

void TFMImport::Invalidate() {
    scanned_ = false;
    importer_.reset();
    if (!running_)
        LProgress->clear();
}

void TFMImport::UpdatePreview() {
    TWPreview->clear();
    TWPreview->setRowCount(0);
    TWPreview->setColumnCount(0);
    LPreview->clear();
    const TCsvFormat format = CurrentFormat();
    if (!TTextDecoder::IsKnown(format.Encoding)) {
        LPreview->setText(QStringLiteral("The encoding \"%1\" is not known")
                              .arg(QString::fromLatin1(format.Encoding)));
        return;
    }
    QFile file(EFile->text());
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray start = file.read(TCsvDetect::kSampleBytes);
    const bool whole = file.atEnd();
    QBuffer buffer(&start);
    buffer.open(QIODevice::ReadOnly);
    QList<QStringList> records;
    try {
        TCsvReader reader(buffer, format);
        while (records.size() <= kPreviewRecords && reader.Next()) {
            QStringList fields;
            for (int i = 0; i < reader.FieldCount(); ++i)
                fields.append(QString::fromUtf8(reader.Field(i)));
            records.append(fields);
        }
    } catch (const Exception& e) {
        // A sample cut in the middle of a quoted field or a character is
        // no fault of the file.
        if (whole)
            LPreview->setText(e.Message());
    }
    if (!whole && records.size() <= kPreviewRecords && !records.isEmpty())
        records.removeLast();
    int columns = 0;
    for (const QStringList& r : records)
        columns = std::max(columns, static_cast<int>(r.size()));
    TWPreview->setColumnCount(columns);
    QStringList titles;
    if (format.Header && !records.isEmpty())
        titles = TImporter::UniqueColumnNames(records.takeFirst(), columns);
    else
        titles = TImporter::UniqueColumnNames({}, columns);
    TWPreview->setHorizontalHeaderLabels(titles);
    const int shown = std::min<int>(static_cast<int>(records.size()), kPreviewRecords);
    TWPreview->setRowCount(shown);
    for (int r = 0; r < shown; ++r)
        for (int c = 0; c < records[r].size(); ++c)
            TWPreview->setItem(r, c, new QTableWidgetItem(records[r][c]));
    if (LPreview->text().isEmpty())
        LPreview->setText(QStringLiteral("The first %1 records as they will be read.").arg(shown));
}

void TFMImport::BtnBrowseClick() {
    const QString path = OpenPrompt()(this);
    if (!path.isEmpty())
        SetFile(path);
}

void TFMImport::BtnImportClick() {
    if (running_)
        return;
    if (EFile->text().trimmed().isEmpty())
        throw Exception(QStringLiteral("Choose a file to import"));
    if (ETable->text().trimmed().isEmpty())
        throw Exception(QStringLiteral("Name the table to import into"));
    if (!TTextDecoder::IsKnown(CurrentFormat().Encoding))
        throw Exception(
            QStringLiteral("The encoding \"%1\" is not known").arg(CBEncoding->currentText()));
    // A new table is created only after its statement was shown; an
    // existing one is filled at once.
    StartJob(scanned_ || !ChBCreate->isChecked());
}

void TFMImport::StartJob(bool load) {
    TImportOptions options;
    options.FilePath = EFile->text().trimmed();
    options.Format = CurrentFormat();
    options.Table = ETable->text().trimmed();
    options.Create = ChBCreate->isChecked();
    options.EmptyAsNull = ChBEmptyNull->isChecked();
    if (load && options.Create)
        options.CreateSql = MCreate->toPlainText();
    std::shared_ptr<TImporter> reuse = load && scanned_ ? importer_ : nullptr;

    running_ = true;
    for (QWidget* w : std::initializer_list<QWidget*>{EFile, BtnBrowse, CBEncoding, CBDelimiter,
                                                      CBQuote, ChBHeader, ChBEmptyNull, ETable,
                                                      ChBCreate, MCreate, BtnImport})
        w->setEnabled(false);
    startedMs_ = QDateTime::currentMSecsSinceEpoch();
    LProgress->setText(QStringLiteral("Reading the file ..."));
    progressTimer_->start();

    // The importer lives while either the job or the dialog needs it.
    auto holder = std::make_shared<std::shared_ptr<TImporter>>(reuse);
    importer_ = nullptr;
    QPointer<TFMImport> self(this);
    TDBConnection* connection = &connection_;
    // Cancel may come before the worker has made the importer: the flag
    // reaches it either way.
    stopRequested_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> stop = stopRequested_;
    connection_.Post([self, connection, options, load, holder, stop] {
        bool ok = true;
        QString error;
        qint64 rows = 0;
        try {
            TDBConnection::TUse use(*connection);
            if (!connection->Connected())
                connection->Open();
            std::shared_ptr<TImporter>& importer = *holder;
            if (!importer)
                importer = std::make_shared<TImporter>(*connection->Provider(), options);
            else
                importer->SetCreateSql(options.CreateSql);
            TImporter* running = importer.get();
            importer->SetProgressCallback([running, stop] {
                if (stop->load())
                    running->Stop();
            });
            if (stop->load())
                throw EImportCancelled();
            QMetaObject::invokeMethod(
                self.data(),
                [self, importer] {
                    if (self)
                        self->importer_ = importer;
                },
                Qt::QueuedConnection);
            if (importer->Pass() == TImporter::TPass::None)
                importer->Scan();
            if (load)
                rows = importer->Load();
        } catch (const std::exception& e) {
            ok = false;
            error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self, load, ok, error, rows, holder] {
                if (!self)
                    return;
                self->importer_ = *holder;
                self->JobDone(load, ok, error, rows);
            },
            Qt::QueuedConnection);
    });
}

void TFMImport::ShowProgress() {
    const std::shared_ptr<TImporter> importer = importer_;
    if (!importer || !running_)
        return;
    const qint64 rows = importer->RowsDone();
    const qint64 bytes = importer->BytesDone();
    const double seconds =
        std::max<qint64>(QDateTime::currentMSecsSinceEpoch() - startedMs_, 1) / 1000.0;
    const QLocale c = QLocale::c();
    const QString what = importer->Pass() == TImporter::TPass::Load ? QStringLiteral("Importing")
                                                                    : QStringLiteral("Reading");
    LProgress->setText(QStringLiteral("%1: %2 rows, %3 of %4, %5 rows/s")
                           .arg(what, c.toString(rows), Megabytes(bytes),
                                Megabytes(importer->FileBytes()),
                                c.toString(qRound64(rows / seconds))));
}

void TFMImport::JobDone(bool load, bool ok, const QString& error, qint64 rows) {
    progressTimer_->stop();
    running_ = false;
    for (QWidget* w : std::initializer_list<QWidget*>{EFile, BtnBrowse, CBEncoding, CBDelimiter,
                                                      CBQuote, ChBHeader, ChBEmptyNull, ETable,
                                                      ChBCreate, MCreate, BtnImport})
        w->setEnabled(true);
    if (!ok) {
        // A failed or stopped import wrote nothing; the next try reads anew.
        scanned_ = false;
        importer_.reset();
        LProgress->setText(error);
        return;
    }
    if (!load) {
        scanned_ = true;
        MCreate->setPlainText(importer_->ProposedCreateTable());
        LProgress->setText(QStringLiteral("%1 records read. Check the CREATE TABLE statement, "
                                          "then press Import.")
                               .arg(QLocale::c().toString(importer_->Records())));
        return;
    }
    scanned_ = false;
    importer_.reset();
    LProgress->setText(QStringLiteral("%1 rows imported into %2.")
                           .arg(QLocale::c().toString(rows), ETable->text().trimmed()));
    BtnCancel->setText(QStringLiteral("Close"));
}

void TFMImport::BtnCancelClick() {
    if (running_) {
        if (stopRequested_)
            stopRequested_->store(true);
        LProgress->setText(QStringLiteral("Stopping ..."));
        return;
    }
    QDialog::reject();
}

void TFMImport::reject() {
    // Esc and the window's close button: stop first, close when stopped.
    if (running_) {
        BtnCancelClick();
        return;
    }
    QDialog::reject();
}

void RunImportDialog(QWidget* parent, TDBConnection& connection, const QString& caption) {
    TFMImport dialog(parent, connection, caption);
    dialog.exec();
}

QString ImportCaption(const QString& windowTitle) {
    const qsizetype bracket = windowTitle.lastIndexOf(u'[');
    return QStringLiteral("Import") +
           (bracket < 0 ? QString() : QStringLiteral(" - ") + windowTitle.mid(bracket));
}

} // namespace tessaly
