// Loaded into a pemo process by the end-to-end tests (LD_PRELOAD), it watches every PulseAudio context and stream that
// lives on a threaded main loop, whoever makes it (Pemo, Qt Multimedia, GStreamer): one disconnected or released by a
// thread that neither holds the loop's lock nor is the loop's own thread races that thread, which libpulse meets with
// an assertion and an abort, now and then. Each such call, and each context made, is written as a line to the file
// named by PEMO_PULSE_WATCH_REPORT.

#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <pulse/pulseaudio.h>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace {

std::mutex &tableMutex()
{
    static std::mutex mutex;
    return mutex;
}

// What belongs to which loop, and which loops run.
struct Tables {
    std::unordered_map<const pa_mainloop_api *, pa_threaded_mainloop *> loopOfApi;
    std::unordered_map<const void *, pa_threaded_mainloop *> loopOf; // contexts and streams
    std::unordered_set<pa_threaded_mainloop *> running;
};

Tables &tables()
{
    static Tables *const instance = new Tables; // never destroyed: calls may come during the process's end
    return *instance;
}

thread_local std::unordered_map<pa_threaded_mainloop *, int> heldHere;

template<typename Function> Function next(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void report(const std::string &line)
{
    const char *path = getenv("PEMO_PULSE_WATCH_REPORT");
    if (!path) {
        return;
    }
    const int file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0) {
        return;
    }
    const std::string text = line + " (thread " + std::to_string(gettid()) + ")\n";
    [[maybe_unused]] const ssize_t written = write(file, text.data(), text.size());
    close(file);
}

pa_threaded_mainloop *loopOf(const void *object)
{
    std::lock_guard lock(tableMutex());
    const auto found = tables().loopOf.find(object);
    return found == tables().loopOf.end() ? nullptr : found->second;
}

void remember(const void *object, pa_threaded_mainloop *loop)
{
    if (object && loop) {
        std::lock_guard lock(tableMutex());
        tables().loopOf[object] = loop;
    }
}

// Before `call` on `object`: its loop must be held by this thread, be this thread, or not run.
void check(const char *call, const void *object)
{
    pa_threaded_mainloop *const loop = loopOf(object);
    if (!loop) {
        return;
    }
    {
        std::lock_guard lock(tableMutex());
        if (!tables().running.count(loop)) {
            return;
        }
    }
    const auto held = heldHere.find(loop);
    if ((held != heldHere.end() && held->second > 0)
        || next<int (*)(pa_threaded_mainloop *)>("pa_threaded_mainloop_in_thread")(loop)) {
        return;
    }
    report(std::string("unlocked ") + call + " while its loop runs");
}

} // namespace

extern "C" {

pa_mainloop_api *pa_threaded_mainloop_get_api(pa_threaded_mainloop *m)
{
    pa_mainloop_api *api = next<pa_mainloop_api *(*)(pa_threaded_mainloop *)>("pa_threaded_mainloop_get_api")(m);
    std::lock_guard lock(tableMutex());
    tables().loopOfApi[api] = m;
    return api;
}

int pa_threaded_mainloop_start(pa_threaded_mainloop *m)
{
    const int result = next<int (*)(pa_threaded_mainloop *)>("pa_threaded_mainloop_start")(m);
    if (result == 0) {
        std::lock_guard lock(tableMutex());
        tables().running.insert(m);
    }
    return result;
}

void pa_threaded_mainloop_stop(pa_threaded_mainloop *m)
{
    next<void (*)(pa_threaded_mainloop *)>("pa_threaded_mainloop_stop")(m);
    std::lock_guard lock(tableMutex());
    tables().running.erase(m);
}

void pa_threaded_mainloop_free(pa_threaded_mainloop *m)
{
    {
        std::lock_guard lock(tableMutex());
        tables().running.erase(m);
    }
    next<void (*)(pa_threaded_mainloop *)>("pa_threaded_mainloop_free")(m);
}

void pa_threaded_mainloop_lock(pa_threaded_mainloop *m)
{
    next<void (*)(pa_threaded_mainloop *)>("pa_threaded_mainloop_lock")(m);
    ++heldHere[m];
}

void pa_threaded_mainloop_unlock(pa_threaded_mainloop *m)
{
    --heldHere[m];
    next<void (*)(pa_threaded_mainloop *)>("pa_threaded_mainloop_unlock")(m);
}

pa_context *pa_context_new_with_proplist(pa_mainloop_api *mainloop, const char *name, const pa_proplist *proplist)
{
    pa_context *context = next<pa_context *(*)(pa_mainloop_api *, const char *, const pa_proplist *)>(
        "pa_context_new_with_proplist")(mainloop, name, proplist);
    pa_threaded_mainloop *loop = nullptr;
    {
        std::lock_guard lock(tableMutex());
        const auto found = tables().loopOfApi.find(mainloop);
        loop = found == tables().loopOfApi.end() ? nullptr : found->second;
    }
    remember(context, loop);
    report(std::string("context made") + (loop ? " on a threaded loop" : ""));
    return context;
}

pa_context *pa_context_new(pa_mainloop_api *mainloop, const char *name)
{
    return pa_context_new_with_proplist(mainloop, name, nullptr);
}

void pa_context_disconnect(pa_context *c)
{
    check("pa_context_disconnect", c);
    next<void (*)(pa_context *)>("pa_context_disconnect")(c);
}

void pa_context_unref(pa_context *c)
{
    check("pa_context_unref", c);
    next<void (*)(pa_context *)>("pa_context_unref")(c);
}

pa_stream *pa_stream_new_with_proplist(
    pa_context *c, const char *name, const pa_sample_spec *ss, const pa_channel_map *map, pa_proplist *p)
{
    pa_stream *stream = next<pa_stream *(*)(pa_context *, const char *, const pa_sample_spec *, const pa_channel_map *,
        pa_proplist *)>("pa_stream_new_with_proplist")(c, name, ss, map, p);
    remember(stream, loopOf(c));
    return stream;
}

pa_stream *pa_stream_new(pa_context *c, const char *name, const pa_sample_spec *ss, const pa_channel_map *map)
{
    return pa_stream_new_with_proplist(c, name, ss, map, nullptr);
}

int pa_stream_disconnect(pa_stream *s)
{
    check("pa_stream_disconnect", s);
    return next<int (*)(pa_stream *)>("pa_stream_disconnect")(s);
}

void pa_stream_unref(pa_stream *s)
{
    check("pa_stream_unref", s);
    next<void (*)(pa_stream *)>("pa_stream_unref")(s);
}

} // extern "C"
