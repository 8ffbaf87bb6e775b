#pragma once

#include "comm/Outcome.h"
#include "protocol/DeviceRecord.h"

#include <QDialog>
#include <QList>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace krv {

class Fleet;
class UserDialogsOverride;
class RunDialogs;
struct ProgramRunState;

// Programs the loaded firmware image into several of the scanned boards at once, each board on a thread of
// its own through the core's Fleet, with a row per board that shows its progress and outcome. The image is
// chosen and checked as Load File does it, through the driver of a board it fits. The questions Program
// Flash asks are asked once before the run; while it runs, the boards raise no boxes: their answers come from
// the run, and each row carries its board's outcome.
class ProgramSeveralDialog : public QDialog
{
    Q_OBJECT

public:
    // `boards`: what the last scan found (each board once is listed).
    explicit ProgramSeveralDialog(const QList<DeviceRecord>& boards, QWidget* parent = nullptr);
    ~ProgramSeveralDialog() override;

    bool isRunning() const { return m_fleet != nullptr; }
    // One line per board of the last run: address, model, result and the words that go with it.
    QString report() const;

signals:
    // True when a run starts, false when every board has finished: the main window locks meanwhile.
    void runningChanged(bool running);
    // What the run learned of a board (its mode, its image), for the main window's table.
    void boardStateLearned(const DeviceRecord& board, const BoardState& state);
    // The driver that loaded an image here described it (or said none is loaded): the application has one
    // image, and the Boot Loader tab shows it too.
    void imageDescribed(const QString& text);

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onChooseImageClicked();
    void onStartClicked();
    void onStopClicked();
    void onCopyReportClicked();
    void showProgress();

private:
    enum Column { BoardColumn, ModelColumn, ModeColumn, ProgressColumn, StateColumn, ColumnCount };

    void buildBoardList();
    // Shows the loaded image and enables the boards that can take it (and unchecks those that cannot).
    void showImage();
    void updateStartButton();
    QList<int> checkedRows() const;
    void finishRun();
    // Shows a finished board's outcome on its row; the state word it chose ("done", "failed", "stopped").
    QString showOutcome(int row, const Outcome& outcome);
    // Lets the user tick boards, or not while a run holds the list.
    void setTicksEnabled(bool enabled);
    void setRowState(int row, const QString& state, const QString& details = QString());

    QList<DeviceRecord> m_boards;
    QTableWidget* m_boardList = nullptr;
    QLabel* m_imageLabel = nullptr;
    QPushButton* m_chooseImageButton = nullptr;
    QCheckBox* m_switchFirstBox = nullptr;
    QCheckBox* m_rebootBox = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_copyReportButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QLabel* m_summaryLabel = nullptr;
    QTimer* m_progressTimer = nullptr;

    // The run in progress; all null between runs.
    QList<int> m_runRows;       // the list's row of each board in the run, in the fleet's order
    QList<bool> m_runRowsShown; // whether a board's outcome is on its row yet
    std::shared_ptr<ProgramRunState> m_runState;
    std::unique_ptr<RunDialogs> m_runDialogs;
    std::unique_ptr<UserDialogsOverride> m_dialogsInstalled;
    std::unique_ptr<Fleet> m_fleet;
    QStringList m_reportLines;
};

} // namespace krv
