/*
 * Answers the two start-at-login methods by queueing a job for each on a worker thread, which
 * calls the backend and sends the reply. The handler holds the worker weakly and shares the
 * backend with the queued jobs, so a job has what it needs after the handler has returned. Calls
 * with bad arguments or an unknown method are answered at once, without a job.
 */
#include "host/channel/desktop_channel.h"

#include "host/platform/logon_task.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace velunar::host {

namespace desktop = contract::desktop;
using tressel::EncodableMap;
using tressel::EncodableValue;

namespace {
// The task's name in the scheduler's root folder.
constexpr const char* kLogonTaskName = "Velunar start at sign-in";
}  // namespace

StartAtLoginBackend logonTaskBackend(std::string programPath) {
    StartAtLoginBackend b;
    // Compares the registered program with this one, so a task of the same name that starts
    // another path reads as off.
    b.isEnabled = [programPath] { return platform::logonTaskProgram(kLogonTaskName) == programPath; };
    b.setEnabled = [programPath](bool on, std::string* error) {
        const auto r = on ? platform::registerLogonTask(kLogonTaskName, programPath)
                          : platform::removeLogonTask(kLogonTaskName);
        if (!r.ok && error) *error = r.error;
        return r.ok;
    };
    return b;
}

// One thread, jobs in order; the destructor runs what was queued, then joins.
class DesktopChannel::Worker final {
public:
    Worker() : m_thread([this] { loop(); }) {}
    ~Worker() {
        {
            // The flag changes under the mutex so that the worker can't miss it between testing
            // the condition and going to sleep.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                // Woken with an empty queue means stopping. Testing the queue and not the flag
                // lets the jobs still waiting run first.
                if (m_jobs.empty()) return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // Runs without the lock, so post() doesn't wait for a slow job. An exception leaving a
            // job would end the process through std::terminate.
            job();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;  // last: started once the queue exists
};

DesktopChannel::DesktopChannel(tressel::BinaryMessenger* messenger, StartAtLoginBackend backend)
    : m_channel(std::make_shared<tressel::MethodChannel>(messenger, kName)), m_worker(std::make_shared<Worker>()) {
    auto shared = std::make_shared<StartAtLoginBackend>(std::move(backend));
    std::weak_ptr<Worker> weak = m_worker;
    m_channel->setMethodCallHandler([shared, weak](const tressel::MethodCall& call, tressel::MethodResult result) {
        auto worker = weak.lock();
        // A backend lacking either function turns off both methods.
        if (!worker || !shared->isEnabled || !shared->setEnabled) {
            result.notImplemented();
            return;
        }
        if (call.method == desktop::method::kStartAtLogin) {
            worker->post([shared, result] {
                try {
                    result.success(EncodableValue(shared->isEnabled()));
                } catch (const std::exception& e) {
                    result.error(desktop::kFailed, e.what());
                }
            });
        } else if (call.method == desktop::method::kSetStartAtLogin) {
            const auto* args = call.arguments.getIf<EncodableMap>();
            const auto* value = args ? tressel::findKey(*args, desktop::key::kEnabled) : nullptr;
            // Null if the arguments aren't a map, the key is missing or the value isn't a bool; an
            // integer 1 is refused too.
            const bool* on = value ? value->getIf<bool>() : nullptr;
            if (!on) {
                result.error(desktop::kFailed, "enabled must be true or false");
                return;
            }
            // `on` is copied by value because `value` points into the call's arguments, which the
            // job may outlive.
            worker->post([shared, result, on = *on] {
                std::string error;
                bool ok = false;
                try {
                    ok = shared->setEnabled(on, &error);
                } catch (const std::exception& e) {
                    error = e.what();
                }
                if (ok)
                    result.success();
                else
                    result.error(desktop::kFailed, error.empty() ? "the system refused" : error);
            });
        } else {
            result.notImplemented();
        }
    });
}

DesktopChannel::~DesktopChannel() {
    // The handler goes first so that no new job arrives; dropping the worker then lets its
    // destructor finish the queue.
    m_channel->setMethodCallHandler({});
    m_worker.reset();
}

}  // namespace velunar::host
