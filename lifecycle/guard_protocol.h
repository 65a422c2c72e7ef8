/* How the process module hands a program to its guardian, tarvelix-guard:
   the descriptors the guardian starts with, the words of its command line and
   the reports it sends back. Read by C (the guardian) and C++ (lifecycle/process). */
#ifndef TARVELIX_GUARD_PROTOCOL_H
#define TARVELIX_GUARD_PROTOCOL_H

/* The guardian starts with the program's standard streams at 0, 1 and 2, the
   handed descriptor (when there is one) at 4, and the write end of the report
   pipe at 5; it closes every other. The report pipe is also the guardian's
   lifeline: the run holds its read end until it has waited for the guardian,
   so that the write end polls as broken (POLLERR) once the run has ended,
   however it ended. A program given the lifeline finds at 3 the read end of
   a pipe whose write end only its guardian holds, closed when the run has
   ended (or the guardian with it). */
enum {
    kGuardLifelineFd = 3,
    kGuardHandedFd = 4,
    kGuardReportFd = 5,
    kGuardFirstFreeFd = 6
};

/* The first word after the guardian's own name: a guardian of another build
   that does not speak this protocol refuses to start anything. */
#define TV_GUARD_PROTOCOL "tarvelix-guard-1"

/* The guardian's command line: its name, TV_GUARD_PROTOCOL, the flags (any of
   the letters below, or an empty word), the program's working directory (an
   empty word: the guardian's own), the file to run, then the program's
   argument vector (argv[0] first). The guardian's environment is the
   program's. */
#define TV_GUARD_GIVE_LIFELINE 'L' /* the program gets the lifeline at kGuardLifelineFd */
#define TV_GUARD_ENDS_ITSELF 'E'   /* it watches the lifeline: given time to end on its own */
#define TV_GUARD_HANDED 'H'        /* a descriptor is handed at kGuardHandedFd */

/* How long a program that watches the lifeline itself has to end on its own
   once the lifeline has ended, before its guardian kills its group. */
#define TV_GUARD_OWN_END_SECONDS 10

/* One report on the report pipe, written in one write (far below PIPE_BUF).
   A start gives two: the program's pid (the leader of its own group), then
   whether it runs; or one saying why it could not be started, `value` being
   the errno of the failed step. A program that a signal ended gives one
   more, before its guardian ends: its CPU time in whole seconds as the
   kernel counts it against RLIMIT_CPU (TV_GUARD_CPU_TIME, -1 when it could
   not be read). */
struct GuardReport {
    char kind;
    int value;
};

#define TV_GUARD_STARTED 'P'   /* the program's pid, its process made */
#define TV_GUARD_RUNS 'R'      /* the program runs (after TV_GUARD_STARTED) */
#define TV_GUARD_NOT_RUN 'X'   /* the program itself could not be run (execve) */
#define TV_GUARD_NO_DIR 'D'    /* its working directory could not be entered */
#define TV_GUARD_NO_FORK 'E'   /* the guardian could not make its process */
#define TV_GUARD_NO_PIPE 'F'   /* the guardian could not make its pipes */
#define TV_GUARD_BAD_CALL 'S'  /* the guardian was called against the protocol */
#define TV_GUARD_CPU_TIME 'C'  /* the CPU time of a program a signal ended */

#endif
