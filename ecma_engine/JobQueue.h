// Promise jobs of a thread's context. The engine queues a job whenever a
// promise settles with reactions waiting (a `then`, an `await`, an async
// generator's step); without a queue it would crash. Each context gets one
// queue when it is made. Nothing runs a job by itself: the user of the context
// runs the jobs after its own piece of script work (RunQueuedJobs) and drops
// what is left when that work ends (DropQueuedJobs), so that no job outlives
// the objects it was queued against.
//
// Dynamic `import()` is refused on every context: the call stops the script
// (it cannot be caught), and TakeRefusedImport says so afterwards.
#ifndef TQ_ECMA_JOB_QUEUE_H
#define TQ_ECMA_JOB_QUEUE_H

struct JSContext;

namespace TQECMA {

// Gives the context its queue and refuses dynamic imports; on the context's
// thread, when the context is made. False when the queue cannot be made.
bool InstallJobQueue(JSContext* cx);
// Frees the calling thread's queue; after its context is destroyed (its jobs
// dropped before).
void FreeJobQueue();

// Runs the queued jobs in order, and those they queue, until none is left.
// False when a job failed: its exception is then pending, or the job was
// stopped (the time limit); the jobs not run yet are dropped.
bool RunQueuedJobs(JSContext* cx);
// Drops every queued job without running it.
void DropQueuedJobs(JSContext* cx);

// Whether a dynamic import was refused on the calling thread since the last
// call; clears the mark.
bool TakeRefusedImport();

}  // namespace TQECMA

#endif
