#include "ProcessorTestHelpers.h"
#include "TestSignals.h"
#include "parameters/ParameterTable.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

// The audio thread must never allocate, free or lock: any of them can wait on another
// thread or on the kernel and make the host miss its deadline. These tests watch one
// thread and count its calls of the allocation and locking functions of the C library,
// which every allocation (operator new, std::vector, juce::HeapBlock) and every lock
// (std::mutex, juce::CriticalSection, juce::WaitableEvent) ends up in.
//
// Ordinary builds replace the C library's functions in this executable and forward to
// glibc's own. Under a sanitizer, whose runtime already replaces them, allocations are
// seen through its malloc and free hooks; locks are then watched under AddressSanitizer
// only, because ThreadSanitizer's runtime owns the lock functions.

// gcc names the sanitizer in a macro; clang answers through __has_feature.
#if defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define CALVERIN_ADDRESS_SANITIZER 1
 #endif
 #if __has_feature(thread_sanitizer)
  #define CALVERIN_THREAD_SANITIZER 1
 #endif
#endif

#if defined(__SANITIZE_ADDRESS__)
 #define CALVERIN_ADDRESS_SANITIZER 1
#endif

#if defined(__SANITIZE_THREAD__)
 #define CALVERIN_THREAD_SANITIZER 1
#endif

#if defined(CALVERIN_ADDRESS_SANITIZER) || defined(CALVERIN_THREAD_SANITIZER)
 #define CALVERIN_SANITIZED_ALLOCATOR 1
#else
 #define CALVERIN_SANITIZED_ALLOCATOR 0
#endif

#if defined(CALVERIN_THREAD_SANITIZER)
 #define CALVERIN_WATCH_LOCKS 0
#else
 #define CALVERIN_WATCH_LOCKS 1
#endif

namespace
{
// Plain thread_locals: readable from inside malloc without any allocation of their own.
thread_local bool watching = false;
thread_local long allocations = 0;
thread_local long frees = 0;
thread_local long locks = 0;

void noteAllocation() noexcept
{
    if (watching)
        ++allocations;
}

void noteFree() noexcept
{
    if (watching)
        ++frees;
}

void noteLock() noexcept
{
    if (watching)
        ++locks;
}

template <typename Function>
Function next (const char* name) noexcept
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}
} // namespace

#if CALVERIN_SANITIZED_ALLOCATOR
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));

namespace
{
void mallocHook (const volatile void*, size_t) { noteAllocation(); }
void freeHook (const volatile void* p)
{
    if (p != nullptr)
        noteFree();
}
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook);
} // namespace
#else
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size) noexcept
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size) noexcept
    {
        noteAllocation();
        return __libc_realloc (p, size);
    }

    void free (void* p) noexcept
    {
        if (p != nullptr)
            noteFree();

        __libc_free (p);
    }

    void* memalign (size_t alignment, size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        noteAllocation();

        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }
}
#endif

#if CALVERIN_WATCH_LOCKS
extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        noteLock();
        static const auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
        return real (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
    {
        noteLock();
        static const auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
        return real (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock) noexcept
    {
        noteLock();
        static const auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
        return real (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock) noexcept
    {
        noteLock();
        static const auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
        return real (lock);
    }

    int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex)
    {
        noteLock();
        static const auto real = next<int (*) (pthread_cond_t*, pthread_mutex_t*)> ("pthread_cond_wait");
        return real (condition, mutex);
    }

    int sem_wait (sem_t* semaphore)
    {
        noteLock();
        static const auto real = next<int (*) (sem_t*)> ("sem_wait");
        return real (semaphore);
    }
}
#endif

namespace
{
struct Counts
{
    long allocations = 0, frees = 0, locks = 0;
};

// Watches the current thread for as long as it lives.
struct ScopedWatch
{
    ScopedWatch() noexcept { watching = true; }
    ~ScopedWatch() { watching = false; }
};

// Runs work on a fresh thread, as a host's audio thread, and returns what that thread
// called while it was watched.
template <typename Work>
Counts countOnNewThread (Work&& work)
{
    Counts counts;

    std::thread thread ([&] {
        work();
        counts = { allocations, frees, locks };
    });

    thread.join();
    return counts;
}

TEST (RealtimeSafety, TheWatchSeesAllocationsFreesAndLocks)
{
    std::mutex mutex;

    const auto counts = countOnNewThread ([&] {
        const ScopedWatch watch;

        // Used through volatile, so that the compiler cannot drop the pairs.
        auto* volatile block = static_cast<char*> (std::malloc (64));
        std::free (block);
        auto* volatile vector = new std::vector<int> (100, 1);
        delete vector;
        const std::lock_guard<std::mutex> lock (mutex);
    });

    EXPECT_GE (counts.allocations, 2);
    EXPECT_GE (counts.frees, 1);

#if CALVERIN_WATCH_LOCKS
    EXPECT_GE (counts.locks, 1);
#endif
}

// The host's control thread moves every parameter, holds Listen removed, resets (which
// cancels learning) and starts learning again while the audio thread processes.
class ControlThread
{
public:
    explicit ControlThread (CalverinProcessor& p) : processor (p), thread ([this] { run(); }) {}

    ~ControlThread()
    {
        stop = true;
        thread.join();
    }

private:
    void run()
    {
        static constexpr const char* ids[] = { ParameterTable::reduction.id, ParameterTable::decay.id, ParameterTable::sensitivity.id,
                                               ParameterTable::preserve.id, ParameterTable::output.id, ParameterTable::bypass.id };

        for (int step = 0; ! stop.load(); ++step)
        {
            auto* parameter = processor.parameters.getParameter (ids[step % 6]);
            parameter->setValueNotifyingHost ((float) ((step * 37) % 101) / 100.0f);
            processor.listenRemoved = (step % 5) == 0;

            if (step % 97 == 0)
                processor.reset();
            else if (step % 97 == 1)
                processor.startLearning();

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    CalverinProcessor& processor;
    std::atomic<bool> stop { false };
    std::thread thread;
};

template <typename Sample>
void fillBlock (juce::AudioBuffer<Sample>& buffer, const std::vector<double>& material, size_t start)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int j = 0; j < buffer.getNumSamples(); ++j)
            buffer.setSample (c, j, (Sample) material[(start + (size_t) j) % material.size()]);
}

// Blocks of every size from 0 up to the prepared maximum, plain and host-bypassed, at
// full scale now and then so that the clip flags are set too; only the processor's
// calls are watched.
template <typename Sample>
void processWatchedBlocks (CalverinProcessor& processor, int numChannels, int maxBlockSize, long totalSamples,
                           const std::vector<double>& material)
{
    juce::AudioBuffer<Sample> buffer (numChannels, maxBlockSize);
    juce::MidiBuffer midi;
    size_t position = 0;

    for (int block = 0; (long) position < totalSamples; ++block)
    {
        const auto size = (block * 131) % (maxBlockSize + 1);
        buffer.setSize (numChannels, size, false, false, true);
        fillBlock (buffer, material, position);

        if (block % 50 == 0 && size > 0)
            buffer.setSample (0, 0, (Sample) 1.5);

        const ScopedWatch watch;

        if (block % 7 == 3)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);

        position += (size_t) size;
    }
}

struct RealtimeCase
{
    bool doublePrecision;
    int numChannels;
    double sampleRate;
    double seconds;
};

class RealtimeProcessing : public testing::TestWithParam<RealtimeCase>
{
};

TEST_P (RealtimeProcessing, NeverAllocatesFreesOrLocks)
{
    const auto c = GetParam();
    CalverinProcessor processor;
    processor.setPlayConfigDetails (c.numChannels, c.numChannels, c.sampleRate, 1024);
    processor.prepareToPlay (c.sampleRate, 1024);
    processor.analysisEnabled = true;
    ASSERT_TRUE (processor.startLearning());

    const auto material = TestSignals::noiseBursts (2.0, 0.2, 0.3, c.sampleRate, 0.5, 7);
    const auto totalSamples = (long) (c.seconds * c.sampleRate);
    Counts counts;

    {
        const ControlThread control (processor);

        counts = countOnNewThread ([&] {
            if (c.doublePrecision)
                processWatchedBlocks<double> (processor, c.numChannels, 1024, totalSamples, material);
            else
                processWatchedBlocks<float> (processor, c.numChannels, 1024, totalSamples, material);
        });
    }

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_GT (processor.spectrumSnapshot.frameStamp.load(), 0u) << "the analysis ran";
    processor.releaseResources();
}

// Eight seconds of audio complete a capture: the audio thread hands it to the learning
// thread with two flags and nothing else.
TEST (RealtimeSafety, ACompletingCaptureNeverAllocatesFreesOrLocks)
{
    CalverinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    processor.analysisEnabled = true;
    ASSERT_TRUE (processor.startLearning());

    const auto material = TestSignals::noiseBursts (2.0, 0.2, 0.3, 48000.0, 0.5, 8);

    const auto counts = countOnNewThread ([&] {
        processWatchedBlocks<float> (processor, 2, 512, 9 * 48000, material);
    });

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_NE (processor.getLearnState(), LearnState::idle);
    EXPECT_NE (processor.getLearnState(), LearnState::capturing) << "the capture completed";
    processor.releaseResources();
}

INSTANTIATE_TEST_SUITE_P (RealtimeSafety, RealtimeProcessing,
                          testing::Values (RealtimeCase { false, 2, 48000.0, 3.0 },
                                           RealtimeCase { true, 2, 48000.0, 3.0 },
                                           RealtimeCase { false, 1, 8000.0, 3.0 },
                                           RealtimeCase { true, 1, 384000.0, 0.5 }));
} // namespace
