/*
 * Shows what a run would change, without writing anything. A PreviewRun works over the given
 * files, words and options and reports through three callbacks: progress, each file that would
 * change, and its end. Each callback posts a queued call, so the dialog's widgets are touched only
 * on the dialog's own thread. Files that would change are kept in m_found and listed in the tree
 * in the same order, and choosing one in the tree writes its changes into the text view. Start
 * emits startRequested and then closes the dialog, which deletes itself on close.
 */
#include "ui/PreviewDialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

#include "run/Messages.h"
#include "ui/PreviewText.h"

namespace {

// Turns path bytes back into a QString by the platform's file name decoding, the reverse of the
// QFile::encodeName used where the window gathers paths.
QString decodedPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace

PreviewDialog::PreviewDialog(std::vector<std::string> files, morvella::WordList words,
                             const morvella::RunOptions& options, QWidget* parent)
    : QDialog(parent), m_status(new QLabel(this)), m_progress(new QProgressBar(this)),
      m_fileList(new QTreeWidget(this)), m_changes(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("previewDialog"));
    setWindowTitle(QStringLiteral("Preview"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(760, 560);

    m_status->setObjectName(QStringLiteral("previewStatus"));
    m_progress->setObjectName(QStringLiteral("previewProgress"));
    m_progress->setTextVisible(false);
    m_fileList->setObjectName(QStringLiteral("previewFileList"));
    m_fileList->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Changes")});
    m_fileList->setRootIsDecorated(false);
    m_fileList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_fileList->header()->setStretchLastSection(false);
    m_changes->setObjectName(QStringLiteral("previewChanges"));
    m_changes->setLineWrapMode(QTextEdit::NoWrap);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_fileList);
    splitter->addWidget(m_changes);
    // Lets the changes view, rather than the file list, take most of the extra height as the
    // splitter grows.
    splitter->setStretchFactor(1, 3);

    auto* buttons = new QDialogButtonBox(this);
    m_startButton = buttons->addButton(QStringLiteral("Start"), QDialogButtonBox::AcceptRole);
    m_startButton->setObjectName(QStringLiteral("previewStartButton"));
    m_closeButton = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    m_closeButton->setObjectName(QStringLiteral("previewCloseButton"));
    // The signal goes first because reject() deletes the dialog. The window's connection to it is
    // queued, so Start runs only after the dialog is gone.
    connect(m_startButton, &QPushButton::clicked, this, [this] {
        emit startRequested();
        reject();
    });
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_fileList, &QTreeWidget::currentItemChanged, this, &PreviewDialog::showSelectedFile);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    layout->addWidget(splitter, 1);
    layout->addWidget(buttons);

    // The count is kept here because files is moved into the run below. For example, five files
    // give a progress range of 0 to 5.
    m_fileCount = files.size();
    m_progress->setRange(0, static_cast<int>(m_fileCount));
    // As Start would refuse to run, nothing is looked at.
    if (files.empty() || words.isEmpty()) {
        m_status->setText(
            QString::fromUtf8(files.empty() ? morvella::noFilesMessage : morvella::noWordsMessage));
        return;
    }
    m_status->setText(QStringLiteral("Looking at the files..."));
    // The run's events come on its thread and are handled here on the dialog's; those still on their
    // way when the dialog goes are dropped with it.
    PreviewRun::Events events;
    // These lambdas are called on the run's thread, so they capture only this and post the work
    // back.
    events.progress = [this](std::size_t done, std::size_t total) {
        QMetaObject::invokeMethod(
            this, [this, done, total] { showProgress(done, total); }, Qt::QueuedConnection);
    };
    // The lambda is mutable so that the captured file can be moved on into addFile rather than
    // copied.
    events.fileChanged = [this](PreviewFile file) {
        QMetaObject::invokeMethod(
            this, [this, file = std::move(file)]() mutable { addFile(std::move(file)); },
            Qt::QueuedConnection);
    };
    // The error is turned into a QString before posting, because the reference is only good for
    // the length of this call.
    events.ended = [this](bool stopped, const std::string& error) {
        QMetaObject::invokeMethod(
            this, [this, stopped, error = QString::fromUtf8(error)] { runEnded(stopped, error); },
            Qt::QueuedConnection);
    };
    m_run = std::make_unique<PreviewRun>(std::move(files), std::move(words), options, std::move(events));
}

// Destroys the run first, while the widgets its callbacks reach through this still exist.
PreviewDialog::~PreviewDialog() {
    m_run.reset();
}

void PreviewDialog::addFile(PreviewFile file) {
    auto* item = new QTreeWidgetItem(m_fileList);
    item->setText(0, QFileInfo(decodedPath(file.path)).fileName());
    item->setToolTip(0, decodedPath(file.path));
    // A diff of line breaks only wins over the count. Otherwise 1 gives "1 occurrence" and 3 gives
    // "3 occurrences".
    item->setText(1, file.diff.lineBreaksOnly ? QStringLiteral("only line breaks")
                     : file.occurrences == 1  ? QStringLiteral("1 occurrence")
                                              : QStringLiteral("%1 occurrences").arg(file.occurrences));
    // The index is taken before push_back, so it is the new entry's position. For example, the
    // third file found gets 2.
    item->setData(0, Qt::UserRole, static_cast<qulonglong>(m_found.size()));
    m_found.push_back(std::move(file));
    // The first file found becomes current. Through currentItemChanged, this shows its changes at
    // once.
    if (m_fileList->currentItem() == nullptr) {
        m_fileList->setCurrentItem(item);
    }
}

void PreviewDialog::showProgress(std::size_t done, std::size_t total) {
    m_progress->setValue(static_cast<int>(done));
    m_status->setText(QStringLiteral("Files looked at: %1 of %2").arg(done).arg(total));
}

void PreviewDialog::runEnded(bool stopped, const QString& error) {
    // An error takes precedence over a stop. In both cases the bar is left where the run reached.
    if (!error.isEmpty()) {
        m_status->setText(QStringLiteral("The preview stopped: ") + error);
        return;
    }
    if (stopped) {
        m_status->setText(QStringLiteral("The preview stopped."));
        return;
    }
    // Only a run that went through to the end fills the bar.
    m_progress->setValue(m_progress->maximum());
    m_status->setText(
        m_found.empty()
            ? QStringLiteral("No file would change.")
            : QStringLiteral("Files that would change: %1 of %2").arg(m_found.size()).arg(m_fileCount));
}

void PreviewDialog::showSelectedFile() {
    const QTreeWidgetItem* item = m_fileList->currentItem();
    if (item == nullptr) {
        m_changes->clear();
        return;
    }
    const auto index = static_cast<std::size_t>(item->data(0, Qt::UserRole).toULongLong());
    writeChanges(*m_changes->document(), m_found.at(index).diff, replacedWordProperty);
}
