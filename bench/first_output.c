/* Times how long programs take from their start to a given text on their
 * standard output: updisk to its first question, a hello-world to its
 * greeting. bench/compare-peers builds and runs it.
 *
 *   first_output RUNS TEXT1 PROGRAM1 TEXT2 PROGRAM2 ...
 *
 * The programs run in turn, RUNS times each, each with standard input a
 * pipe that stays open until the text has come (so nothing ends for want
 * of input first) and then closes. Prints one line per program: the median
 * time in seconds. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double Now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* One run: the seconds until `text` has been written, or -1. */
static double TimeToText(const char* program, const char* text) {
  int input[2], output[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  char* argv[] = {(char*)program, NULL};
  const double start = Now();
  pid_t child;
  const int spawned = posix_spawn(&child, program, &actions, NULL, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  double elapsed = -1;
  if (spawned == 0) {
    char seen[4096];
    size_t length = 0;
    ssize_t got;
    while (length < sizeof seen - 1 &&
           (got = read(output[0], seen + length, sizeof seen - 1 - length)) > 0) {
      length += (size_t)got;
      seen[length] = '\0';
      if (strstr(seen, text) != NULL) {
        elapsed = Now() - start;
        break;
      }
    }
  }
  close(input[1]);
  char rest[4096];
  while (read(output[0], rest, sizeof rest) > 0) {
  }
  close(output[0]);
  if (spawned == 0) waitpid(child, NULL, 0);
  return elapsed;
}

static int Ascending(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) {
    fprintf(stderr, "usage: %s RUNS TEXT PROGRAM [TEXT PROGRAM ...]\n", argv[0]);
    return 2;
  }
  const int runs = atoi(argv[1]);
  const int programs = (argc - 2) / 2;
  double* times = calloc((size_t)(runs * programs), sizeof *times);
  if (runs < 1 || times == NULL) return 2;
  for (int run = 0; run < runs; ++run) {
    for (int p = 0; p < programs; ++p) {
      times[p * runs + run] = TimeToText(argv[3 + 2 * p], argv[2 + 2 * p]);
      if (times[p * runs + run] < 0) {
        fprintf(stderr, "%s: no \"%s\"\n", argv[3 + 2 * p], argv[2 + 2 * p]);
        return 1;
      }
    }
  }
  for (int p = 0; p < programs; ++p) {
    qsort(times + p * runs, (size_t)runs, sizeof *times, Ascending);
    printf("%.9f\n", times[p * runs + runs / 2]);
  }
  free(times);
  return 0;
}
