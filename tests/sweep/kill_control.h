/* The control block that the kill sweep shares with kill_at_call.c in the
 * program and its children: a file of this size, mapped by each. */
#ifndef TQ_KILL_CONTROL_H
#define TQ_KILL_CONTROL_H

#include <stdint.h>

#define KILL_MAX_PIDS 64
/* mode: kill only the process that makes call N (a killed child leaves the
 * program to go on), or the whole save (the program too). */
#define KILL_CALLER 0
#define KILL_WHOLE_SAVE 1

struct KillControl {
  int32_t armed;      /* set by the test when the save begins */
  int32_t mode;
  int64_t count;      /* counted calls since armed */
  int64_t killAt;     /* the call to kill at; 0: none */
  int32_t program;    /* pid of the first process that loaded the library */
  int32_t killed;     /* 1 once a kill was raised */
  int32_t killedBy;   /* the pid that made the call */
  int32_t processes;  /* processes that loaded the library */
  int32_t pids[KILL_MAX_PIDS];
  char what[256];     /* the call killed at: "renameat2 NAME" */
  char log[256];      /* when not empty: a file that gets a line per counted call */
};

#endif
