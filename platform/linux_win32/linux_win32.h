// Win32-style events, critical sections and tick count on Linux.
// Critical sections are recursive pthread mutexes; events are handles on a
// mutex/condition pair with Win32 auto- and manual-reset semantics.
#ifndef TQ_LINUX_WIN32_H
#define TQ_LINUX_WIN32_H

#include <pthread.h>

typedef void* HANDLE;
typedef unsigned int DWORD;
typedef int BOOL;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu

// Events. `attributes` and `name` are accepted and ignored (events are never shared by name).
HANDLE CreateEvent(void* attributes, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// WAIT_OBJECT_0 when signalled, WAIT_TIMEOUT when the time ran out, WAIT_FAILED for a null handle.
// An auto-reset event is reset by the wait that it releases.
DWORD WaitForSingleObject(HANDLE event, DWORD milliseconds);
BOOL CloseHandle(HANDLE event);

// Re-entrant critical sections over a caller-owned pthread mutex.
void InitializeCriticalSection(pthread_mutex_t* section);
void EnterCriticalSection(pthread_mutex_t* section);
void LeaveCriticalSection(pthread_mutex_t* section);
void DeleteCriticalSection(pthread_mutex_t* section);

// Milliseconds from a monotonic clock; wraps like the 32-bit Win32 counter.
DWORD GetTickCount();

#endif
