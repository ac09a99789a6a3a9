/*
 * Tests that BackendRequest::prepare turns its parameters into a QNetworkRequest with fixed cache,
 * cookie and redirect attributes and the two sets of headers merged, and that it builds nothing
 * once the cancel token fires or the owner is destroyed. A VirtualScheduler drives time, so the
 * provider's headers arrive only when the test advances the clock by a second. start() launches
 * the prepare coroutine without awaiting it and hands back a shared Prepared that the coroutine
 * fills in, so the test can check its state before and after the advance.
 */
#include "services/BackendRequest.h"

#include "support/VirtualScheduler.h"

#include <QObject>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Headers that arrive a second later, as a token refresh would.
QCoro::Task<HttpHeaders> headersAfterASecond(Scheduler *scheduler, HttpHeaders headers)
{
    // Suspends until the test advances the virtual clock by a second; until then prepare cannot
    // finish.
    co_await scheduler->sleep(1s);
    co_return headers;
}

// Shared between the test and the coroutine; done turns true once prepare returns, and request
// stays empty when prepare built nothing.
struct Prepared {
    bool done = false;
    std::optional<QNetworkRequest> request;
};

// Holds its own share of the Prepared, so its writes stay valid after start() has returned and
// dropped the task.
QCoro::Task<> keep(BackendRequest::Parameters parameters, std::shared_ptr<Prepared> prepared)
{
    prepared->request = co_await BackendRequest::prepare(std::move(parameters));
    prepared->done = true;
}

std::shared_ptr<Prepared> start(BackendRequest::Parameters parameters)
{
    auto prepared = std::make_shared<Prepared>();
    keep(std::move(parameters), prepared);
    return prepared;
}

} // namespace

TEST(BackendRequestTest, RequestIsUncachedCookielessAndCarriesBothSetsOfHeaders)
{
    VirtualScheduler scheduler;
    const auto prepared = start({
        .url = QUrl(QStringLiteral("https://worker.example/chat")),
        .headers = {
            { QStringLiteral("Content-Type"), QStringLiteral("application/json") },
            { QStringLiteral("Accept"), QStringLiteral("text/plain") },
        },
        .headersProvider = [&scheduler] {
            return headersAfterASecond(&scheduler,
                { { QStringLiteral("Accept"), QStringLiteral("audio/mpeg") },
                    { QStringLiteral("Authorization"), QStringLiteral("Bearer abc\r\nX-Injected: 1") } });
        },
        .token = CancelToken(),
        .owner = nullptr,
    });
    // The provider's headers are still a virtual second away, so prepare has not returned yet.
    EXPECT_FALSE(prepared->done);
    scheduler.advance(1s);
    ASSERT_TRUE(prepared->done);
    ASSERT_TRUE(prepared->request);
    const QNetworkRequest &request = *prepared->request;

    EXPECT_EQ(request.url(), QUrl(QStringLiteral("https://worker.example/chat")));
    // Always from the network and never stored in the cache, cookies neither loaded nor saved
    // automatically, and redirects followed only within the same origin.
    EXPECT_EQ(request.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(), QNetworkRequest::AlwaysNetwork);
    EXPECT_EQ(request.attribute(QNetworkRequest::CacheSaveControlAttribute).toBool(), false);
    EXPECT_EQ(request.attribute(QNetworkRequest::CookieLoadControlAttribute).toInt(), QNetworkRequest::Manual);
    EXPECT_EQ(request.attribute(QNetworkRequest::CookieSaveControlAttribute).toInt(), QNetworkRequest::Manual);
    EXPECT_EQ(
        request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(), QNetworkRequest::SameOriginRedirectPolicy);
    // Only the fixed headers name Content-Type, so it comes through unchanged.
    EXPECT_EQ(request.rawHeader("Content-Type"), "application/json");
    EXPECT_EQ(request.rawHeader("Accept"), "audio/mpeg"); // the provider's header wins
    // The carriage return and line feed are dropped from the provider's value, so it stays one
    // Authorization header and no separate X-Injected header appears.
    EXPECT_EQ(request.rawHeader("Authorization"), "Bearer abcX-Injected: 1");
    EXPECT_FALSE(request.hasRawHeader("X-Injected"));
}

TEST(BackendRequestTest, NothingIsBuiltOnceTheCallerHasGivenUp)
{
    enum class Moment { beforeStart, whileGatheringHeaders };
    enum class GivingUp { nothing, cancelToken, destroyOwner };
    struct Case {
        const char *name;
        bool withProvider;
        Moment moment;
        GivingUp givingUp;
        bool built;
    };
    // Only the last case, with the owner alive and nothing cancelled, expects a request.
    const Case cases[] = {
        { "cancelled before, without a provider", false, Moment::beforeStart, GivingUp::cancelToken, false },
        { "cancelled before, with a provider", true, Moment::beforeStart, GivingUp::cancelToken, false },
        { "cancelled while the headers are gathered", true, Moment::whileGatheringHeaders, GivingUp::cancelToken,
            false },
        { "owner destroyed while the headers are gathered", true, Moment::whileGatheringHeaders, GivingUp::destroyOwner,
            false },
        { "owner alive, nothing cancelled", true, Moment::whileGatheringHeaders, GivingUp::nothing, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scheduler, owner and token for each case, so no case sees another's
        // cancellation.
        VirtualScheduler scheduler;
        auto owner = std::make_unique<QObject>();
        CancelToken token;
        // Captures by reference, so cancelling or resetting here reaches the token and owner the
        // parameters were built from. No case destroys the owner before start, where owner.get()
        // would already be null.
        const auto giveUp = [&] {
            if (c.givingUp == GivingUp::cancelToken) {
                token.cancel();
            } else if (c.givingUp == GivingUp::destroyOwner) {
                owner.reset();
            }
        };
        if (c.moment == Moment::beforeStart) {
            giveUp();
        }
        BackendRequest::Parameters parameters {
            .url = QUrl(QStringLiteral("https://worker.example/tts")),
            .headers = {},
            .headersProvider = {},
            .token = token,
            .owner = owner.get(),
        };
        if (c.withProvider) {
            // Empty headers: the provider only gives prepare a second to wait through, during
            // which giving up can happen.
            parameters.headersProvider = [&scheduler] {
                return headersAfterASecond(&scheduler, {});
            };
        }
        const auto prepared = start(std::move(parameters));
        if (c.moment == Moment::whileGatheringHeaders) {
            giveUp();
        }
        // Advanced in every case, even without a provider, and prepare must have returned either
        // way; only whether a request was built differs.
        scheduler.advance(1s);
        ASSERT_TRUE(prepared->done);
        EXPECT_EQ(prepared->request.has_value(), c.built);
    }
}
