/*
 * Asks, on the calling thread, the questions a Program Flash run over many boards needs before
 * anything is sent, and gives the fixed answers the boards' threads use for the same questions
 * afterwards.
 */
#include "services/ProgramQuestions.h"

#include "comm/KRVController.h"
#include "controllers/CreateController.h"
#include "controllers/FlashDownload.h"
#include "services/BoardScan.h"

#include <QStringList>

namespace krv {

bool askOnceBeforeProgramming(const QList<DeviceRecord>& boards)
{
    // Texts already shown: boards whose warnings read A, A and B raise two boxes, A then B.
    QStringList shown;
    for (const DeviceRecord& board : boards) {
        const std::optional<UserDialogs::Message> warning = createController(identityOf(board))->loadedImageWarning();
        if (!warning || shown.contains(warning->text))
            continue;
        shown.append(warning->text);
        UserDialogs::instance().showMessage(*warning);
    }
    // Asked even when no board gave a warning, and only its answer decides the result.
    return FlashDownload::askPowerWarning();
}

QMap<UserDialogs::Question, UserDialogs::Button> programRunAnswers(bool rebootWhenDone)
{
    using Question = UserDialogs::Question;
    // Each answer is a single button for its question, whatever board asks it.
    return {{Question::PowerWarning, UserDialogs::Ok},
            {Question::SwitchToLoader, UserDialogs::Ok},
            {Question::RebootOffer, rebootWhenDone ? UserDialogs::Ok : UserDialogs::Cancel},
            {Question::ContinueVerify, UserDialogs::No}};
}

} // namespace krv
