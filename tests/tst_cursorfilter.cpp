/*
 * Tests ModalDialogCursorFilter installed on the whole application. When an application-modal
 * QDialog or QMessageBox is shown over the wait cursor, it pushes an arrow override and marks the
 * dialog with a dynamic property; hiding that dialog pops the arrow and clears the mark. The tests
 * read QGuiApplication's override cursor stack directly, and cleanup pops whatever is left so each
 * test starts with an empty stack.
 */
#include "app/ModalDialogCursorFilter.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QShowEvent>
#include <QTest>

using namespace krv;

namespace {

// Returns nullopt when no override is set, so a QCOMPARE can tell an empty stack from an arrow
// override.
std::optional<Qt::CursorShape> overrideShape()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? std::optional(cursor->shape()) : std::nullopt;
}

// Pops every override cursor and returns their shapes, top first.
QList<Qt::CursorShape> drainOverrideCursors()
{
    QList<Qt::CursorShape> shapes;
    while (const QCursor* cursor = QGuiApplication::overrideCursor()) {
        shapes.append(cursor->shape());
        QGuiApplication::restoreOverrideCursor();
    }
    return shapes;
}

} // namespace

class TestCursorFilter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void modalBoxShowsArrowOverWaitCursor();
    void pushesNothing_data();
    void pushesNothing();
    void showingTwicePushesOnce();
    void eachDialogKeepsItsOwnMark();
    void neverConsumesEvents();

private:
    // Parented to qApp and never deleted by the test.
    ModalDialogCursorFilter* m_filter = nullptr;
};

void TestCursorFilter::initTestCase()
{
    m_filter = new ModalDialogCursorFilter(qApp);
    // Installed on the application, so it sees the show and hide events of every widget.
    qApp->installEventFilter(m_filter);
}

void TestCursorFilter::cleanup()
{
    // Runs after failures too, so cursors a test left behind cannot decide the next test's
    // outcome.
    drainOverrideCursors();
}

void TestCursorFilter::modalBoxShowsArrowOverWaitCursor()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QMessageBox box(QMessageBox::Warning, QString(), QStringLiteral("No Response from Device. Please try again"));
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    QCOMPARE(overrideShape(), Qt::ArrowCursor);
    // The mark records that this dialog did the push; the hide pops only when it is set.
    QVERIFY(box.property("_krvArrowCursorPushed").toBool());
    box.hide();
    // The pointer is the wait cursor again until the operation restores its own.
    QCOMPARE(overrideShape(), Qt::WaitCursor);
    QVERIFY(!box.property("_krvArrowCursorPushed").toBool());
    // Exactly one cursor is left: the test's own wait cursor, so the filter pushed once and popped
    // once.
    QCOMPARE(drainOverrideCursors(), QList<Qt::CursorShape>{Qt::WaitCursor});
}

void TestCursorFilter::pushesNothing_data()
{
    QTest::addColumn<QList<int>>("cursorsBefore"); // override stack, bottom first
    QTest::addColumn<int>("modality");
    QTest::addColumn<bool>("isDialog");

    QTest::newRow("no override cursor") << QList<int>{} << int(Qt::ApplicationModal) << true;
    QTest::newRow("arrow already on top (a box over a box)")
        << QList<int>{Qt::WaitCursor, Qt::ArrowCursor} << int(Qt::ApplicationModal) << true;
    QTest::newRow("another cursor") << QList<int>{Qt::BusyCursor} << int(Qt::WindowModal) << true;
    QTest::newRow("non-modal dialog") << QList<int>{Qt::WaitCursor} << int(Qt::NonModal) << true;
    QTest::newRow("modal widget that is no dialog") << QList<int>{Qt::WaitCursor} << int(Qt::ApplicationModal)
                                                    << false;
}

void TestCursorFilter::pushesNothing()
{
    QFETCH(QList<int>, cursorsBefore);
    QFETCH(int, modality);
    QFETCH(bool, isDialog);

    // Pushed bottom first, so the last shape in the list ends on top.
    for (int shape : cursorsBefore)
        QGuiApplication::setOverrideCursor(Qt::CursorShape(shape));
    std::unique_ptr<QWidget> window = isDialog ? std::make_unique<QDialog>() : std::make_unique<QWidget>();
    window->setWindowModality(Qt::WindowModality(modality));
    // Shown and hidden twice, so a push on either show or a pop on either hide would show up in
    // the drained stack.
    window->show();
    window->hide();
    window->show();
    window->hide();

    QList<Qt::CursorShape> expected;
    // Drained top first, so the expected list is reversed: {Wait, Arrow} is expected as {Arrow,
    // Wait}.
    for (auto it = cursorsBefore.crbegin(); it != cursorsBefore.crend(); ++it)
        expected.append(Qt::CursorShape(*it));
    QCOMPARE(drainOverrideCursors(), expected);
}

void TestCursorFilter::showingTwicePushesOnce()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    QShowEvent again;
    // The mark set by the first show keeps this second show from pushing another arrow.
    QCoreApplication::sendEvent(&dialog, &again); // a second show without a hide in between
    QCOMPARE(overrideShape(), Qt::ArrowCursor);
    dialog.hide();
    // Only the wait cursor remains, so one hide undid everything the two shows did.
    QCOMPARE(drainOverrideCursors(), QList<Qt::CursorShape>{Qt::WaitCursor});
}

void TestCursorFilter::eachDialogKeepsItsOwnMark()
{
    // A modal box during an operation, then the operation's cursor changes, then a second operation puts up
    // its own box: each hide pops exactly what its own show pushed.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QDialog first;
    first.setModal(true);
    first.show();
    // This wait cursor goes on top of the first dialog's arrow.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QDialog second;
    second.setModal(true);
    second.show();
    QCOMPARE(overrideShape(), Qt::ArrowCursor);
    second.hide();
    QCOMPARE(overrideShape(), Qt::WaitCursor);
    // Pops the second wait cursor, which brings back the first dialog's arrow.
    QGuiApplication::restoreOverrideCursor();
    QCOMPARE(overrideShape(), Qt::ArrowCursor);
    // Hiding pops even when the modality changed meanwhile.
    first.setWindowModality(Qt::NonModal);
    first.hide();
    // The first dialog's arrow is popped, leaving only the original wait cursor.
    QCOMPARE(drainOverrideCursors(), QList<Qt::CursorShape>{Qt::WaitCursor});
}

void TestCursorFilter::neverConsumesEvents()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QDialog dialog;
    dialog.setModal(true);
    QShowEvent show;
    QHideEvent hide;
    // The filter returns false for shows and hides, so the dialog still gets them.
    QVERIFY(!m_filter->eventFilter(&dialog, &show));
    QVERIFY(!m_filter->eventFilter(&dialog, &hide));
    // The application object is no widget; the filter passes its events on too.
    QVERIFY(!m_filter->eventFilter(qApp, &show));
}

QTEST_MAIN(TestCursorFilter)
#include "tst_cursorfilter.moc"
