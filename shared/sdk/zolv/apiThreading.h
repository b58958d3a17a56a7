/* Background tasks on the host's task dispatcher and calls on the main thread. */
#ifndef ZOLV_API_THREADING_H
#define ZOLV_API_THREADING_H

#include "apiObjects.h"

/* Declares the interfaces through which work is handed to the host's thread pool or to the main
   thread. A caller implements IZOLVTask and passes it to the pool's Execute, which gives back a
   handle; that handle is what WaitFor and Cancel take later. The running task receives an owner in
   its own Execute and can learn through IsCanceled that it should stop, so a long task has to ask
   repeatedly. Priority sits in an interface of its own rather than in IZOLVTask. The synchronizer
   takes the same kind of task, with a flag for waiting, but gives no handle. */
ZOLV_FORWARD(IZOLVTask)
ZOLV_FORWARD(IZOLVTaskOwner)

/* Task priorities (IZOLVTaskPriority); any other value is normal. */
#define ZOLV_TASK_PRIORITY_LOW 1
#define ZOLV_TASK_PRIORITY_HIGH 2
/* Cancel flag: wait until the task has stopped. */
#define ZOLV_TASK_CANCEL_WAIT 1

#define ZOLV_METHODS_IZOLVTaskOwner(M, S) M(S, ZOLV_BOOL, IsCanceled, (S * This))
ZOLV_DECLARE_INTERFACE(IZOLVTaskOwner, IUnknown, "TaskOwner", ('T', 'a', 's', 'k', 'O', 'w', 'n', 'e', 'r'))

#define ZOLV_METHODS_IZOLVTask(M, S) M(S, void, Execute, (S * This, IZOLVTaskOwner * Owner))
ZOLV_DECLARE_INTERFACE(IZOLVTask, IUnknown, "Task", ('T', 'a', 's', 'k'))

#define ZOLV_METHODS_IZOLVTaskPriority(M, S) M(S, int32_t, GetPriority, (S * This))
ZOLV_DECLARE_INTERFACE(IZOLVTaskPriority, IUnknown, "TaskPriority",
                       ('T', 'a', 's', 'k', 'P', 'r', 'i', 'o', 'r', 'i', 't', 'y'))

#define ZOLV_METHODS_IZOLVServiceThreadPool(M, S)                                                            \
    M(S, HRESULT, Cancel, (S * This, uint32_t TaskHandle, int32_t Flags))                                    \
    M(S, HRESULT, Execute, (S * This, IZOLVTask * Task, uint32_t * TaskHandle))                              \
    M(S, HRESULT, WaitFor, (S * This, uint32_t TaskHandle))
ZOLV_DECLARE_INTERFACE(IZOLVServiceThreadPool, IUnknown, "SrvThrdPool",
                       ('S', 'r', 'v', 'T', 'h', 'r', 'd', 'P', 'o', 'o', 'l'))

#define ZOLV_METHODS_IZOLVServiceSynchronizer(M, S)                                                          \
    M(S, HRESULT, ExecuteInMainThread, (S * This, IZOLVTask * Task, ZOLV_BOOL Wait))
ZOLV_DECLARE_INTERFACE(IZOLVServiceSynchronizer, IUnknown, "SrvSyncr",
                       ('S', 'r', 'v', 'S', 'y', 'n', 'c', 'r'))

#endif /* ZOLV_API_THREADING_H */
