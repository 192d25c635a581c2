#include "Batch.h"

#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <future>

namespace lumora::render
{

namespace
{
    /** One input on its way: rendered, then committed. */
    struct FileJob
    {
        int input = 0;
        juce::Result result = juce::Result::ok();
        Summary summary;
        UncommittedOutputs outputs;
    };

    /** Commits each job's outputs and reports it, one job after the other in the order given,
        on a thread of its own: the wait for the disk goes on beside the renders. At most one
        job waits for its turn, so a slow disk holds the renders back rather than piling up open
        files. */
    class OrderedCommits
    {
    public:
        explicit OrderedCommits (const BatchCallbacks& c) : callbacks (c) {}
        ~OrderedCommits()   { finish(); }

        void add (FileJob& job)
        {
            finish();
            committing = std::async (std::launch::async, [this, &job]
            {
                if (job.result.wasOk())
                    job.result = job.outputs.commit();

                job.outputs.files.clear();   // closed now, not when the batch ends

                if (callbacks.finished)
                    callbacks.finished (job.input, job.result, job.summary);
            });
        }

        void finish()
        {
            if (committing.valid())
                committing.get();
        }

    private:
        const BatchCallbacks& callbacks;
        std::future<void> committing;
    };
}

void renderBatch (const Options& options, int jobs, const BatchCallbacks& callbacks)
{
    const int numInputs = options.inputs.size();
    std::vector<FileJob> fileJobs ((size_t) numInputs);
    OrderedCommits commits (callbacks);

    auto render = [&] (FileJob& job)
    {
        job.result = renderFileUncommitted (options, options.inputs.getReference (job.input), job.summary, job.outputs,
                                            [&] (juce::int64 done, juce::int64 total)
                                            {
                                                if (callbacks.progress)
                                                    callbacks.progress (job.input, done, total);
                                            },
                                            callbacks.shouldStop);
    };

    auto stopping = [&] { return callbacks.shouldStop && callbacks.shouldStop(); };
    int next = 0;

    // A hosted plug-in is loaded, prepared and driven from the calling thread alone, as a host
    // drives it from one audio thread: its chunks are read, processed and written in turn.
    if (options.plugin != juce::File())
    {
        tbb::task_arena oneThread (1);

        for (; next < numInputs && ! stopping(); ++next)
        {
            fileJobs[(size_t) next].input = next;
            oneThread.execute ([&] { render (fileJobs[(size_t) next]); });
            commits.add (fileJobs[(size_t) next]);
        }

        return;
    }

    // Files are rendered side by side, each on its own pipeline of chunks (which gets the threads
    // the other files leave free), and committed in order.
    tbb::parallel_pipeline ((size_t) std::max (1, jobs),
        tbb::make_filter<void, FileJob*> (tbb::filter_mode::serial_in_order, [&] (tbb::flow_control& control) -> FileJob*
        {
            if (next == numInputs || stopping())
            {
                control.stop();
                return nullptr;
            }

            auto& job = fileJobs[(size_t) next];
            job.input = next++;
            return &job;
        })
      & tbb::make_filter<FileJob*, FileJob*> (tbb::filter_mode::parallel, [&] (FileJob* job) { render (*job); return job; })
      & tbb::make_filter<FileJob*, void> (tbb::filter_mode::serial_in_order, [&] (FileJob* job) { commits.add (*job); }));
}

} // namespace lumora::render
