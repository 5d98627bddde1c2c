// The per-context promise job queue and the refusal of dynamic imports.
#include "ecma_engine/JobQueue.h"

#include <deque>
#include <memory>
#include <utility>

#include <jsapi.h>
#include <js/Modules.h>
#include <js/Promise.h>

namespace TQECMA {

namespace {

class ThreadJobQueue final : public JS::JobQueue {
public:
    JSObject* getIncumbentGlobal(JSContext* cx) override { return JS::CurrentGlobalOrNull(cx); }

    bool enqueuePromiseJob(JSContext* cx, JS::HandleObject, JS::HandleObject job, JS::HandleObject,
                           JS::HandleObject) override {
        jobs_.push_back(std::make_unique<JS::PersistentRooted<JSObject*>>(cx, job));
        return true;
    }

    void runJobs(JSContext* cx) override {
        if (!Run(cx))
            JS_ClearPendingException(cx);
    }

    bool empty() const override { return jobs_.empty(); }

    bool Run(JSContext* cx) {
        if (running_)
            return true;  // a job that runs the queue itself: the outer loop goes on
        running_ = true;
        bool ok = true;
        JS::RootedObject job(cx);
        JS::RootedValue rval(cx);
        while (ok && !jobs_.empty()) {
            job = jobs_.front()->get();
            jobs_.pop_front();
            JSAutoRealm realm(cx, job);
            ok = JS::Call(cx, JS::UndefinedHandleValue, job, JS::HandleValueArray::empty(), &rval);
        }
        if (!ok)
            jobs_.clear();
        running_ = false;
        return ok;
    }

    void Drop() { jobs_.clear(); }

private:
    class Saved final : public SavedJobQueue {
    public:
        Saved(ThreadJobQueue& queue) : queue_(queue), jobs_(std::move(queue.jobs_)) { queue.jobs_.clear(); }
        ~Saved() override { queue_.jobs_ = std::move(jobs_); }

    private:
        ThreadJobQueue& queue_;
        std::deque<std::unique_ptr<JS::PersistentRooted<JSObject*>>> jobs_;
    };

    js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext*) override { return js::MakeUnique<Saved>(*this); }

    std::deque<std::unique_ptr<JS::PersistentRooted<JSObject*>>> jobs_;
    bool running_ = false;
};

// One context per thread, so one queue per thread.
thread_local ThreadJobQueue* t_queue = nullptr;
thread_local bool t_refusedImport = false;

bool RefuseImport(JSContext*, JS::HandleValue, JS::HandleObject, JS::HandleObject) {
    t_refusedImport = true;
    return false;  // no exception pending: the script stops
}

}  // namespace

bool InstallJobQueue(JSContext* cx) {
    if (!cx || t_queue)
        return t_queue != nullptr;
    t_queue = new ThreadJobQueue;
    JS::SetJobQueue(cx, t_queue);
    JS::SetModuleDynamicImportHook(JS_GetRuntime(cx), &RefuseImport);
    return true;
}

void FreeJobQueue() {
    delete t_queue;
    t_queue = nullptr;
}

bool RunQueuedJobs(JSContext* cx) {
    return !t_queue || t_queue->Run(cx);
}

void DropQueuedJobs(JSContext*) {
    if (t_queue)
        t_queue->Drop();
}

bool TakeRefusedImport() {
    const bool refused = t_refusedImport;
    t_refusedImport = false;
    return refused;
}

}  // namespace TQECMA
