/* Run-time side of the points-to soundness check (tests/tools/pta_soundness.h).
   Linked with a program the pass instrumented; the environment variable
   PTA_SETS names the file of expected sets the pass wrote. Each reported
   store's target is looked up among the registered ranges (the newest
   registration of an address wins, so reused stack slots and heap blocks
   belong to their latest owner) and must be one of the stored lvalue's
   targets. Findings and a summary go to standard error. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
  uintptr_t start, end;
  int id;
} pta_range;

typedef struct {
  int unknown;
  int n;
  int *ids;
  char *where;
  int reported;
} pta_set;

static pta_range *ranges;
static size_t nranges, capranges;
static pta_set *sets;
static int nsets;
static char **names;
static int nnames;
static int loaded;
static unsigned long stores, nulls, unknowns, unregistered, checked, violations;

static void pta_summary(void) {
  fprintf(stderr,
          "pta-summary stores=%lu null=%lu unknown=%lu unregistered=%lu checked=%lu violations=%lu\n",
          stores, nulls, unknowns, unregistered, checked, violations);
}

static const char *pta_name(int id) {
  return id >= 0 && id < nnames && names[id] ? names[id] : "?";
}

static void pta_load(void) {
  loaded = 1;
  atexit(pta_summary);
  const char *path = getenv("PTA_SETS");
  FILE *f = path ? fopen(path, "r") : NULL;
  if (!f) {
    fprintf(stderr, "pta-error: no sets file\n");
    return;
  }
  char line[65536];
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\n")] = 0;
    char *save = NULL;
    char *kind = strtok_r(line, " ", &save);
    if (!kind) continue;
    if (strcmp(kind, "name") == 0) {
      int id = atoi(strtok_r(NULL, " ", &save));
      char *nm = strtok_r(NULL, "", &save);
      if (id >= nnames) {
        int nn = id + 1024;
        names = realloc(names, nn * sizeof *names);
        memset(names + nnames, 0, (nn - nnames) * sizeof *names);
        nnames = nn;
      }
      if (!names[id]) names[id] = strdup(nm ? nm : "");
    } else if (strcmp(kind, "store") == 0) {
      int n = atoi(strtok_r(NULL, " ", &save));
      if (n >= nsets) {
        int nn = n + 1024;
        sets = realloc(sets, nn * sizeof *sets);
        memset(sets + nsets, 0, (nn - nsets) * sizeof *sets);
        nsets = nn;
      }
      pta_set *s = &sets[n];
      s->where = strdup(strtok_r(NULL, " ", &save));
      char *tok;
      while ((tok = strtok_r(NULL, " ", &save))) {
        if (strcmp(tok, "?") == 0) {
          s->unknown = 1;
          continue;
        }
        s->ids = realloc(s->ids, (s->n + 1) * sizeof *s->ids);
        s->ids[s->n++] = atoi(tok);
      }
    }
  }
  fclose(f);
}

/* The first range whose start is above p. */
static size_t pta_upper(uintptr_t p) {
  size_t lo = 0, hi = nranges;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (ranges[mid].start <= p)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

static void pta_register(int id, void *p, unsigned long size) {
  if (!loaded) pta_load();
  uintptr_t s = (uintptr_t)p, e = s + (size ? size : 1);
  /* Drop every older range that overlaps [s, e). */
  size_t i = pta_upper(s);
  size_t from = i;
  while (from > 0 && ranges[from - 1].end > s) from--;
  size_t to = i;
  while (to < nranges && ranges[to].start < e) to++;
  memmove(ranges + from, ranges + to, (nranges - to) * sizeof *ranges);
  nranges -= to - from;
  if (nranges == capranges) {
    capranges = capranges ? 2 * capranges : 1024;
    ranges = realloc(ranges, capranges * sizeof *ranges);
  }
  memmove(ranges + from + 1, ranges + from, (nranges - from) * sizeof *ranges);
  ranges[from].start = s;
  ranges[from].end = e;
  ranges[from].id = id;
  nranges++;
}

void __pta_var(int id, void *p, unsigned long size) { pta_register(id, p, size); }
void __pta_heap(int id, void *p, unsigned long size) {
  if (p) pta_register(id, p, size);
}
void __pta_fun(int id, void *p) { pta_register(id, p, 1); }

static int pta_allowed(const pta_set *s, int id) {
  for (int i = 0; i < s->n; i++)
    if (s->ids[i] == id) return 1;
  return 0;
}

void __pta_store(int n, void *value) {
  if (!loaded) pta_load();
  stores++;
  uintptr_t p = (uintptr_t)value;
  if (!p) {
    nulls++;
    return;
  }
  if (n >= nsets) return;
  pta_set *s = &sets[n];
  if (s->unknown) {
    unknowns++;
    return;
  }
  /* The range holding p, and the one p is just past the end of. */
  size_t i = pta_upper(p);
  int inside = i > 0 && ranges[i - 1].end > p ? ranges[i - 1].id : -1;
  int past = -1;
  for (size_t j = i; j-- > 0;)
    if (ranges[j].end == p) {
      past = ranges[j].id;
      break;
    } else if (ranges[j].end < p) {
      break;
    }
  if (inside < 0 && past < 0) {
    unregistered++;
    return;
  }
  checked++;
  if ((inside >= 0 && pta_allowed(s, inside)) || (past >= 0 && pta_allowed(s, past))) return;
  violations++;
  if (s->reported++) return;
  fprintf(stderr, "pta-unsound store %d at %s: target %s (%d) not in {", n, s->where,
          pta_name(inside >= 0 ? inside : past), inside >= 0 ? inside : past);
  for (int k = 0; k < s->n; k++) fprintf(stderr, "%s%s", k ? ", " : "", pta_name(s->ids[k]));
  fprintf(stderr, "}\n");
}
