/*
 * Lists the given boards, each once, with a tick per board, lets the user load a firmware image,
 * and then programs every ticked board that the image fits in a single run. Start fills a shared
 * ProgramRunState and a Fleet whose per-board function calls programBoard, then starts both the
 * fleet and a 100 ms timer. Each timer tick reads the fleet's phases and the atomic steps into the
 * table. Once the fleet has finished, finishRun tallies the outcomes, writes the report lines and
 * gives the controls back. While a run is in progress, the dialog boxes go through RunDialogs, and
 * Close, reject and closing the window are all refused.
 */
#include "panels/ProgramSeveralDialog.h"

#include "comm/KRVController.h"
#include "controllers/CreateController.h"
#include "firmware/FirmwareImage.h"
#include "services/BoardScan.h"
#include "services/Fleet.h"
#include "services/ImageTargets.h"
#include "services/ProgramJob.h"
#include "services/ProgramQuestions.h"
#include "services/RunDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <vector>

namespace krv {

// What the boards' threads share with the dialog during a run. The dialog reads `steps` while the threads
// write them; a board's log is read only once its thread has finished.
struct ProgramRunState
{
    // The boards in run order. Index i here is the fleet's board i, its entry in logs and steps,
    // and m_runRows[i].
    QList<DeviceRecord> records;
    ProgramSettings settings;
    QHash<const KRVController*, int> indexOf; // filled before the threads start, read-only after
    // One log per board. Each board's thread writes only its own entry.
    std::vector<QList<UserDialogs::Message>> logs;
    std::unique_ptr<std::atomic<int>[]> steps; // 0: not begun, else ProgramStep + 1
};

namespace {

// How often showProgress polls the fleet while a run is in progress.
constexpr int kProgressIntervalMs = 100;

// Turns a stored step into the State column text. 0 and any unlisted value show "starting".
QString stepText(int step)
{
    switch (step) {
    case int(ProgramStep::Switching) + 1:
        return QStringLiteral("switching");
    case int(ProgramStep::Programming) + 1:
        return QStringLiteral("programming");
    default:
        return QStringLiteral("starting");
    }
}

// Boards are named by their IP address, both in the table and in the report.
QString boardText(const DeviceRecord& board)
{
    return QString::fromStdString(board.ipAddress);
}

} // namespace

ProgramSeveralDialog::ProgramSeveralDialog(const QList<DeviceRecord>& boards, QWidget* parent)
    : QDialog(parent), m_boards(eachBoardOnce(boards))
{
    setWindowTitle(QStringLiteral("Program Several Boards"));
    setObjectName(QStringLiteral("programSeveralDialog"));
    auto* layout = new QVBoxLayout(this);

    auto* imageRow = new QHBoxLayout;
    m_chooseImageButton = new QPushButton(QStringLiteral("Load File"), this);
    m_chooseImageButton->setObjectName(QStringLiteral("chooseImageButton"));
    m_imageLabel = new QLabel(this);
    m_imageLabel->setObjectName(QStringLiteral("imageLabel"));
    m_imageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    imageRow->addWidget(m_chooseImageButton);
    imageRow->addWidget(m_imageLabel, 1);
    layout->addLayout(imageRow);

    // Must come before m_boardList is laid out, connected to a slot or read by showImage below.
    buildBoardList();
    layout->addWidget(m_boardList, 1);

    m_switchFirstBox = new QCheckBox(QStringLiteral("Switch boards running firmware into the boot loader first"), this);
    m_switchFirstBox->setObjectName(QStringLiteral("switchFirstBox"));
    m_rebootBox = new QCheckBox(QStringLiteral("Reboot when done"), this);
    m_rebootBox->setObjectName(QStringLiteral("rebootBox"));
    layout->addWidget(m_switchFirstBox);
    layout->addWidget(m_rebootBox);

    m_summaryLabel = new QLabel(this);
    m_summaryLabel->setObjectName(QStringLiteral("summaryLabel"));
    layout->addWidget(m_summaryLabel);

    auto* buttonRow = new QHBoxLayout;
    m_startButton = new QPushButton(QStringLiteral("Start"), this);
    m_startButton->setObjectName(QStringLiteral("startButton"));
    m_stopButton = new QPushButton(QStringLiteral("Stop"), this);
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    // Stop becomes usable only during a run, and Copy Report only after one.
    m_stopButton->setEnabled(false);
    m_copyReportButton = new QPushButton(QStringLiteral("Copy Report"), this);
    m_copyReportButton->setObjectName(QStringLiteral("copyReportButton"));
    m_copyReportButton->setEnabled(false);
    m_closeButton = new QPushButton(QStringLiteral("Close"), this);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    buttonRow->addWidget(m_startButton);
    buttonRow->addWidget(m_stopButton);
    buttonRow->addStretch();
    buttonRow->addWidget(m_copyReportButton);
    buttonRow->addWidget(m_closeButton);
    layout->addLayout(buttonRow);

    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(kProgressIntervalMs);

    connect(m_chooseImageButton, &QPushButton::clicked, this, &ProgramSeveralDialog::onChooseImageClicked);
    connect(m_startButton, &QPushButton::clicked, this, &ProgramSeveralDialog::onStartClicked);
    connect(m_stopButton, &QPushButton::clicked, this, &ProgramSeveralDialog::onStopClicked);
    connect(m_copyReportButton, &QPushButton::clicked, this, &ProgramSeveralDialog::onCopyReportClicked);
    connect(m_closeButton, &QPushButton::clicked, this, &ProgramSeveralDialog::reject);
    connect(m_progressTimer, &QTimer::timeout, this, &ProgramSeveralDialog::showProgress);
    // Any tick change re-checks Start. showImage and setTicksEnabled block this signal while they
    // rewrite flags.
    connect(m_boardList, &QTableWidget::itemChanged, this, &ProgramSeveralDialog::updateStartButton);

    resize(720, 420);
    // Sets the label, each row's eligibility and the Start button from whatever image is already
    // loaded.
    showImage();
}

ProgramSeveralDialog::~ProgramSeveralDialog()
{
    // No run has been started, so there is nothing to stop or wait for.
    if (!m_fleet)
        return;
    // Never left running: the boards stop at their next block. Their threads may be waiting for this thread
    // (the wait cursor is changed here), so it keeps serving events until they have ended.
    m_fleet->requestStop();
    while (!m_fleet->waitForFinished(20))
        QCoreApplication::processEvents();
    m_fleet.reset();
}

void ProgramSeveralDialog::buildBoardList()
{
    // One row per board, with the columns as labelled below.
    m_boardList = new QTableWidget(int(m_boards.size()), ColumnCount, this);
    m_boardList->setObjectName(QStringLiteral("boardList"));
    m_boardList->setHorizontalHeaderLabels({QStringLiteral("Board"), QStringLiteral("Model"), QStringLiteral("Mode"),
                                            QStringLiteral("Progress"), QStringLiteral("State")});
    m_boardList->verticalHeader()->hide();
    // Nothing is editable. The Board column's tick is the only thing the user can change.
    m_boardList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_boardList->setSelectionMode(QAbstractItemView::NoSelection);
    m_boardList->horizontalHeader()->setStretchLastSection(true);
    m_boardList->setColumnWidth(BoardColumn, 130);
    m_boardList->setColumnWidth(ProgressColumn, 160);
    for (int row = 0; row < m_boards.size(); ++row) {
        const DeviceRecord& board = m_boards.at(row);
        auto* check = new QTableWidgetItem(boardText(board));
        check->setCheckState(Qt::Unchecked);
        m_boardList->setItem(row, BoardColumn, check);
        m_boardList->setItem(row, ModelColumn, new QTableWidgetItem(QString::fromStdString(board.hardware)));
        m_boardList->setItem(row, ModeColumn, new QTableWidgetItem(QString::fromStdString(board.mode)));
        auto* progress = new QProgressBar(m_boardList);
        // An empty 0..1 bar stays until programming reports a real range.
        progress->setRange(0, 1);
        progress->setValue(0);
        m_boardList->setCellWidget(row, ProgressColumn, progress);
        // An empty State item is placed in every row so that setRowState always finds one.
        m_boardList->setItem(row, StateColumn, new QTableWidgetItem);
    }
}

void ProgramSeveralDialog::showImage()
{
    const FirmwareImage& image = FirmwareImage::instance();
    m_imageLabel->setText(image.isLoaded() ? QStringLiteral("Revision: %1\nModel: %2\nTime Stamp: %3")
                                                 .arg(image.revision(), image.firmwareModel(), image.timeStamp())
                                           : QStringLiteral("No File Loaded"));
    const QSignalBlocker quiet(m_boardList); // the start button is updated once, below
    for (int row = 0; row < m_boards.size(); ++row) {
        // An empty reason means the board can take the loaded image. Any other text disables every
        // cell in the row and becomes the row's tooltip.
        const QString why = whyNotLoadedImage(m_boards.at(row));
        for (int column = 0; column < ColumnCount; ++column) {
            QTableWidgetItem* item = m_boardList->item(row, column);
            if (!item)
                continue;
            Qt::ItemFlags flags = item->flags();
            flags.setFlag(Qt::ItemIsEnabled, why.isEmpty());
            // Only the Board column is checkable, and only in an eligible row.
            flags.setFlag(Qt::ItemIsUserCheckable, column == BoardColumn && why.isEmpty());
            item->setFlags(flags);
            item->setToolTip(why.isEmpty() ? QString() : QStringLiteral("Cannot be programmed: %1").arg(why));
        }
        if (!why.isEmpty())
            m_boardList->item(row, BoardColumn)->setCheckState(Qt::Unchecked);
        // The progress bar is a widget, not an item, so it is greyed out separately.
        m_boardList->cellWidget(row, ProgressColumn)->setEnabled(why.isEmpty());
    }
    // Some board must be able to take an image for its driver to load one.
    m_chooseImageButton->setEnabled(imageLoaderFor(QString(), m_boards).has_value());
    updateStartButton();
}

void ProgramSeveralDialog::updateStartButton()
{
    // Start needs no run in progress, a loaded image and at least one ticked row that is enabled.
    m_startButton->setEnabled(!isRunning() && FirmwareImage::instance().isLoaded() && !checkedRows().isEmpty());
}

QList<int> ProgramSeveralDialog::checkedRows() const
{
    QList<int> rows;
    for (int row = 0; row < m_boardList->rowCount(); ++row) {
        const QTableWidgetItem* item = m_boardList->item(row, BoardColumn);
        // A ticked row counts only while it is enabled.
        if (item->checkState() == Qt::Checked && item->flags().testFlag(Qt::ItemIsEnabled))
            rows.append(row);
    }
    return rows;
}

void ProgramSeveralDialog::onChooseImageClicked()
{
    const QString path =
        UserDialogs::instance().chooseFile({UserDialogs::FileRequest::Mode::Open, QStringLiteral("Select file"),
                                            QString(), QStringLiteral("Firmware (*.bin);;All Files (*.*)"), this});
    // An empty path starts nothing.
    if (path.isEmpty())
        return;
    // Finds a board whose driver can load this file. If there is none, the file is dropped without
    // loading.
    const std::optional<DeviceRecord> loader = imageLoaderFor(path, m_boards);
    if (!loader)
        return;
    // The driver of a board the image fits loads it, with the checks and the boxes of Load File.
    const std::unique_ptr<KRVController> driver = createController(identityOf(*loader));
    connect(driver.get(), &KRVController::firmwareInfoChanged, this, &ProgramSeveralDialog::imageDescribed);
    driver->loadFirmwareFile(path.toStdString());
    // Rows are re-checked against whatever image is loaded now, whether or not this load
    // succeeded.
    showImage();
}

void ProgramSeveralDialog::setRowState(int row, const QString& state, const QString& details)
{
    QTableWidgetItem* item = m_boardList->item(row, StateColumn);
    // Shows "state: details" when there are details, for example "failed: " followed by the
    // message. The full details go into the tooltip, which finishRun copies into the report.
    item->setText(details.isEmpty() ? state : QStringLiteral("%1: %2").arg(state, details));
    item->setToolTip(details);
}

void ProgramSeveralDialog::onStartClicked()
{
    const QList<int> rows = checkedRows();
    if (rows.isEmpty() || !FirmwareImage::instance().isLoaded())
        return;
    QList<DeviceRecord> records;
    for (int row : rows)
        records.append(m_boards.at(row));
    // One confirmation covers every board in the run. Refusing it starts nothing.
    if (!askOnceBeforeProgramming(records))
        return;

    // Shared by each board's function and by m_runState, so the state lives as long as whichever
    // of them holds it longest.
    auto state = std::make_shared<ProgramRunState>();
    state->records = records;
    state->settings.switchFirst = m_switchFirstBox->isChecked();
    state->logs.resize(size_t(records.size()));
    // One atomic step per board, each starting at 0 ("not begun").
    state->steps = std::make_unique<std::atomic<int>[]>(size_t(records.size()));
    // Answers for the boxes shown during the run, built from the Reboot box. They stay installed
    // until finishRun resets both.
    m_runDialogs = std::make_unique<RunDialogs>(UserDialogs::instance(), programRunAnswers(m_rebootBox->isChecked()));
    m_dialogsInstalled = std::make_unique<UserDialogsOverride>(*m_runDialogs);
    m_fleet = std::make_unique<Fleet>(records, 0, [state](KRVController& board) {
        // indexOf is filled below, before start(), so this function only ever reads it.
        const int index = state->indexOf.value(&board);
        QList<UserDialogs::Message>& log = state->logs[size_t(index)];
        // While this scope is alive, the run's messages for this board are collected in the
        // board's own log.
        const RunDialogs::Scope scope(log);
        Outcome outcome =
            programBoard(board, state->records.at(index), state->settings,
                         [state, index](ProgramStep step) { state->steps[size_t(index)] = int(step) + 1; });
        // An outcome with no message, unless it was stopped, takes the last message told to this
        // board, so the State column shows a reason.
        if (outcome.message.isEmpty() && outcome.kind != Outcome::Kind::Stopped)
            outcome.message = RunDialogs::lastTold(log);
        return outcome;
    });
    // Maps each fleet controller to its index, before any thread can look it up.
    for (int i = 0; i < m_fleet->boardCount(); ++i)
        state->indexOf.insert(&m_fleet->controller(i), i);
    m_runState = state;
    m_runRows = rows;
    // Marks which finished rows showProgress has already shown, so that each outcome is shown only
    // once during the run.
    m_runRowsShown = QList<bool>(rows.size(), false);
    m_reportLines.clear();

    // Every row is reset. Rows outside the run get an empty state.
    for (int row = 0; row < m_boardList->rowCount(); ++row) {
        auto* progress = static_cast<QProgressBar*>(m_boardList->cellWidget(row, ProgressColumn));
        progress->setRange(0, 1);
        progress->setValue(0);
        setRowState(row, rows.contains(row) ? QStringLiteral("waiting") : QString());
    }
    m_summaryLabel->clear();
    // Ticks are locked and Close is disabled, so the run can be neither changed nor dismissed
    // halfway.
    setTicksEnabled(false);
    m_chooseImageButton->setEnabled(false);
    m_switchFirstBox->setEnabled(false);
    m_rebootBox->setEnabled(false);
    m_startButton->setEnabled(false);
    m_closeButton->setEnabled(false);
    m_copyReportButton->setEnabled(false);
    m_stopButton->setEnabled(true);
    emit runningChanged(true);

    // The threads start only once all the shared state is in place.
    m_fleet->start();
    m_progressTimer->start();
}

void ProgramSeveralDialog::onStopClicked()
{
    if (!m_fleet)
        return;
    // Stop only requests a stop, and the button is disabled so the request is not repeated. The
    // timer still finishes the run as usual.
    m_stopButton->setEnabled(false);
    m_fleet->requestStop();
}

void ProgramSeveralDialog::showProgress()
{
    if (!m_fleet)
        return;
    // The fleet's board i is shown in table row m_runRows[i].
    for (int i = 0; i < m_fleet->boardCount(); ++i) {
        const int row = m_runRows.at(i);
        auto* progress = static_cast<QProgressBar*>(m_boardList->cellWidget(row, ProgressColumn));
        switch (m_fleet->phase(i)) {
        case Fleet::Phase::Waiting:
            break;
        case Fleet::Phase::Running: {
            const int step = m_runState->steps[size_t(i)].load();
            const int range = m_fleet->progressRange(i);
            // The bar takes the real range only during Programming with a positive range. The
            // value is clamped: 130 against a range of 128 shows 128.
            if (step == int(ProgramStep::Programming) + 1 && range > 0) {
                progress->setRange(0, range);
                progress->setValue(qMin(m_fleet->progressValue(i), range));
            }
            setRowState(row, stepText(step));
            break;
        }
        case Fleet::Phase::Finished:
            // A board that finishes early is shown while the others are still running. finishRun
            // shows every board again for the final tally.
            if (!m_runRowsShown.at(i)) {
                showOutcome(row, m_fleet->outcome(i));
                m_runRowsShown[i] = true;
            }
            break;
        }
    }
    // finishRun stops the timer and resets m_fleet, so any later tick returns at the top.
    if (m_fleet->isFinished())
        finishRun();
}

void ProgramSeveralDialog::finishRun()
{
    m_progressTimer->stop();
    // The outcomes are copied before resetting the fleet destroys them.
    const QList<BoardOutcome> outcomes = m_fleet->outcomes();
    // Every thread has ended: the boxes go where they went before the run.
    m_fleet.reset();
    // The override is removed before the RunDialogs object it uses is destroyed.
    m_dialogsInstalled.reset();
    m_runDialogs.reset();

    int programmed = 0;
    int failed = 0;
    int stopped = 0;
    for (int i = 0; i < outcomes.size(); ++i) {
        const BoardOutcome& ended = outcomes.at(i);
        const int row = m_runRows.at(i);
        // Every row is shown again, and the returned word ("done", "failed" or "stopped") drives
        // the tally.
        const QString state = showOutcome(row, ended.outcome);
        programmed += state == u"done" ? 1 : 0;
        failed += state == u"failed" ? 1 : 0;
        stopped += state == u"stopped" ? 1 : 0;
        // Report line fields, separated by tabs: board, model, state and details, with details
        // taken from the State tooltip.
        m_reportLines.append(QStringLiteral("%1\t%2\t%3\t%4")
                                 .arg(boardText(ended.board), QString::fromStdString(ended.board.hardware), state,
                                      m_boardList->item(row, StateColumn)->toolTip()));
        // Passes on what each board was left as after the run.
        emit boardStateLearned(ended.board, ended.outcome.after);
    }
    m_summaryLabel->setText(
        QStringLiteral("Programmed: %1, failed: %2, stopped: %3").arg(programmed).arg(failed).arg(stopped));
    m_runState.reset();

    // Ticks come back only on enabled rows. showImage below then re-checks each row against the
    // image.
    setTicksEnabled(true);
    m_switchFirstBox->setEnabled(true);
    m_rebootBox->setEnabled(true);
    m_stopButton->setEnabled(false);
    m_closeButton->setEnabled(true);
    m_copyReportButton->setEnabled(true);
    showImage();
    emit runningChanged(false);
}

QString ProgramSeveralDialog::showOutcome(int row, const Outcome& outcome)
{
    auto* progress = static_cast<QProgressBar*>(m_boardList->cellWidget(row, ProgressColumn));
    QString state;
    QString details = outcome.message;
    // A success fills the bar, whatever range programming had set.
    if (outcome.succeeded()) {
        state = QStringLiteral("done");
        progress->setRange(0, 1);
        progress->setValue(1);
    } else if (outcome.kind == Outcome::Kind::Stopped) {
        state = QStringLiteral("stopped");
        // A stop that leaves a partial image replaces the details, for example "at block 12 of 40:
        // " followed by the notice.
        if (outcome.after.image == BoardState::Image::Partial)
            details = QStringLiteral("at block %1 of %2: %3")
                          .arg(outcome.blocksDone)
                          .arg(outcome.blocksTotal)
                          .arg(partialImageNotice());
    } else {
        state = QStringLiteral("failed");
    }
    // Newlines are flattened so that the State cell and the tab-separated report line each stay on
    // one line.
    details.replace(u'\n', u' ');
    setRowState(row, state, details);
    return state;
}

void ProgramSeveralDialog::setTicksEnabled(bool enabled)
{
    const QSignalBlocker quiet(m_boardList);
    for (int row = 0; row < m_boardList->rowCount(); ++row) {
        QTableWidgetItem* item = m_boardList->item(row, BoardColumn);
        Qt::ItemFlags flags = item->flags();
        flags.setFlag(Qt::ItemIsUserCheckable, enabled && flags.testFlag(Qt::ItemIsEnabled));
        item->setFlags(flags);
    }
}

QString ProgramSeveralDialog::report() const
{
    QString text;
    for (const QString& line : m_reportLines)
        text += line + u'\n';
    return text;
}

void ProgramSeveralDialog::onCopyReportClicked()
{
    QApplication::clipboard()->setText(report());
}

void ProgramSeveralDialog::reject()
{
    if (isRunning())
        return; // the boards are not abandoned halfway: Stop ends the run at their next block
    QDialog::reject();
}

void ProgramSeveralDialog::closeEvent(QCloseEvent* event)
{
    // Closing the window is refused during a run, just as Close is.
    if (isRunning()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace krv
