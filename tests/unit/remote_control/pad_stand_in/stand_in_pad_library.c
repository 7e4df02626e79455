/* A stand-in for the virtual game-pad library with the same nine functions. It plugs nothing in: it
 * writes one line per call to the file named by KESTRION_PAD_LOG and fails where told to:
 *   KESTRION_PAD_FAIL_ADD=N      the N-th vigem_target_add (1-based) fails
 *   KESTRION_PAD_FAIL_CONNECT=1  vigem_connect fails with 0xe0000001
 *   KESTRION_PAD_FAIL_UPDATE=1   every update fails with 0xe0000007
 * Handles are small numbers so the log can name them. */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define SUCCESS 0x20000000u

static int targets_allocated = 0;
static int targets_added = 0;

typedef struct {
    uint16_t buttons;
    uint8_t left_trigger;
    uint8_t right_trigger;
    int16_t thumb_lx, thumb_ly, thumb_rx, thumb_ry;
} Report;

static void log_line(const char* text) {
    const char* path = getenv("KESTRION_PAD_LOG");
    if (path == NULL) return;
    FILE* file = fopen(path, "a");
    if (file == NULL) return;
    fprintf(file, "%s\n", text);
    fclose(file);
}

static int setting(const char* name) {
    const char* value = getenv(name);
    return value != NULL ? atoi(value) : 0;
}

static int handle_number(void* handle) { return (int)(intptr_t)handle; }

void* vigem_alloc(void) { log_line("alloc"); return (void*)(intptr_t)100; }
void vigem_free(void* client) { char t[64]; snprintf(t, sizeof t, "free %d", handle_number(client)); log_line(t); }
uint32_t vigem_connect(void* client) {
    char t[64]; snprintf(t, sizeof t, "connect %d", handle_number(client)); log_line(t);
    return setting("KESTRION_PAD_FAIL_CONNECT") ? 0xe0000001u : SUCCESS;
}
void vigem_disconnect(void* client) { char t[64]; snprintf(t, sizeof t, "disconnect %d", handle_number(client)); log_line(t); }
void* vigem_target_x360_alloc(void) {
    char t[64]; ++targets_allocated; snprintf(t, sizeof t, "target_alloc %d", targets_allocated); log_line(t);
    return (void*)(intptr_t)targets_allocated;
}
void vigem_target_free(void* target) { char t[64]; snprintf(t, sizeof t, "target_free %d", handle_number(target)); log_line(t); }
uint32_t vigem_target_add(void* client, void* target) {
    char t[64]; ++targets_added; snprintf(t, sizeof t, "target_add %d %d", handle_number(client), handle_number(target)); log_line(t);
    return targets_added == setting("KESTRION_PAD_FAIL_ADD") ? 0xe0000002u : SUCCESS;
}
uint32_t vigem_target_remove(void* client, void* target) {
    char t[64]; snprintf(t, sizeof t, "target_remove %d %d", handle_number(client), handle_number(target)); log_line(t);
    return SUCCESS;
}
uint32_t vigem_target_x360_update(void* client, void* target, Report report) {
    char t[128];
    const unsigned char* bytes = (const unsigned char*)&report;
    int used = snprintf(t, sizeof t, "update %d %d ", handle_number(client), handle_number(target));
    for (size_t i = 0; i < sizeof report; ++i) used += snprintf(t + used, sizeof t - (size_t)used, "%02x", bytes[i]);
    log_line(t);
    return setting("KESTRION_PAD_FAIL_UPDATE") ? 0xe0000007u : SUCCESS;
}
