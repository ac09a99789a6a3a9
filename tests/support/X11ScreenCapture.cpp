/*
 * Runs the asynchronous capture as a coroutine and spins the event loop for up to 20 seconds until
 * it finishes, turning a thrown error into a test failure with its message.
 */
#include "support/X11ScreenCapture.h"

#include "core/Async.h"
#include "platform/linux/X11ScreenGrabber.h"

#include <QTest>

#include <exception>
#include <gtest/gtest.h>

QList<CompanionScreenCapture> captureFromXOrFail(DisplayProvider &displays, std::shared_ptr<ScreenGrabber> grabber)
{
    if (!grabber) {
        grabber = std::make_shared<X11ScreenGrabber>();
    }
    bool finished = false;
    QList<CompanionScreenCapture> captures;
    std::exception_ptr error;
    QObject context;
    spawn(&context, [&]() -> QCoro::Task<> {
        try {
            captures = co_await CompanionScreenCapture::captureAllScreens(displays, grabber);
        } catch (...) {
            // The exception is kept and rethrown outside the coroutine so that its message can be
            // reported through GoogleTest.
            error = std::current_exception();
        }
        finished = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 20000));
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            ADD_FAILURE() << "capture failed: " << e.what();
        }
    }
    return captures;
}
