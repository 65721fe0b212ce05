/* Fills a CameraConfigRecord from the scanner's events. */
#include "korvane_config_parser.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

enum {
    REGISTER_GROWTH = 100, /* register entries are allocated 100 at a time */
    LIST_SIZE = 1024,      /* a value never exceeds one read of the scanner */
};

/* Pairs a joined section name with its section code; the SECTIONS table below is searched by exact
   name. */
typedef struct SectionCode {
    const char* name;
    uint32_t code;
} SectionCode;

static const SectionCode SECTIONS[] = {
    {"camera parameter", KORVANE_SECTION_CAMERA},
    {"board parameter", KORVANE_SECTION_BOARD},
    {"board parameter||dev2", KORVANE_SECTION_BOARD_DEV2},
    {"board parameter||dev3||inf3", KORVANE_SECTION_BOARD_DEV3_INF3},
    {"board parameter||dev3||inf2", KORVANE_SECTION_BOARD_DEV3_INF2},
    {"register parameter", KORVANE_SECTION_REGISTER},
    {"register parameter||dev3||inf3", KORVANE_SECTION_REGISTER_DEV3_INF3},
    {"register parameter||dev3||inf2", KORVANE_SECTION_REGISTER_DEV3_INF2},
    {"control parameter", KORVANE_SECTION_CONTROL},
};

/* Scans SECTIONS with a case-sensitive exact match. A name not in the table gives 0, and
   fill_record then ignores the line. */
static uint32_t section_code(const char* section) {
    for (size_t i = 0; i < sizeof SECTIONS / sizeof SECTIONS[0]; i++) {
        if (strcmp(section, SECTIONS[i].name) == 0) return SECTIONS[i].code;
    }
    return 0;
}

/* Base 16 when the first non-blank characters are 0x or 0X, else base 10. */
static int number_base(const char* text) {
    while (isspace((unsigned char)*text)) text++;
    /* For example, "  0x1F" is read in base 16, while "010" is read in base 10, so a leading zero
       never means octal. */
    return text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 16 : 10;
}

/* Nothing is checked here: trailing text is ignored, and a value outside int32 is narrowed by the
   cast. */
static int32_t to_int32(const char* text) { return (int32_t)strtol(text, NULL, number_base(text)); }

static int64_t to_int64(const char* text) { return (int64_t)strtoll(text, NULL, number_base(text)); }

/* A whole number of `text` (blanks around it allowed, base as number_base) within
 * min..max. 0 for anything else: trailing characters, no digits, out of range. */
static int to_bounded(const char* text, long long min, long long max, long long* out) {
    char* end = NULL;
    /* strtoll sets errno only on overflow, so it is cleared first; otherwise a stale ERANGE would
       reject a valid number. */
    errno = 0;
    const long long value = strtoll(text, &end, number_base(text));
    /* When end == text, no digits were consumed, as for "" or "abc". */
    if (end == text || errno == ERANGE) return 0;
    while (isspace((unsigned char)*end)) end++;
    /* For example, "12 " is accepted, "12px" is rejected by its trailing text, and "-1" as
       BIT_WIDTH is rejected by min 0. */
    if (*end != '\0' || value < min || value > max) return 0;
    *out = value;
    return 1;
}

/* SIZE = width, height: two whole numbers of 0..4294967295. */
static int parse_size(const char* value, uint32_t* width, uint32_t* height) {
    /* The value is copied because the comma is overwritten. A value longer than LIST_SIZE - 1
       bytes is cut short. */
    char copy[LIST_SIZE];
    strncpy(copy, value, sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';
    char* comma = strchr(copy, ',');
    /* -1 stands for the wrong number of values, and apply_camera_key turns it into "accepted",
       leaving width and height as they were. For example, "640" gives -1, "640,abc" gives 0, and
       "640,480" stores 640 and 480. */
    if (comma == NULL || strchr(comma + 1, ',') != NULL) return -1; /* not two values */
    *comma = '\0';
    long long w = 0;
    long long h = 0;
    /* Neither field is written unless both parse, so a half-valid SIZE keeps both old values. */
    if (!to_bounded(copy, 0, UINT32_MAX, &w) || !to_bounded(comma + 1, 0, UINT32_MAX, &h)) return 0;
    *width = (uint32_t)w;
    *height = (uint32_t)h;
    return 1;
}

/* Splits a comma list and converts each token; keeps at most 16 values and returns the
 * number of tokens (0 for an empty value). */
static size_t parse_list(const char* value, int32_t out[KORVANE_CONFIG_MAX_VALUES]) {
    /* An empty value gives no tokens rather than one token of value 0. */
    if (value[0] == '\0') return 0;
    char copy[LIST_SIZE];
    strncpy(copy, value, sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';
    size_t tokens = 0;
    char* token = copy;
    for (;;) {
        char* comma = strchr(token, ',');
        if (comma != NULL) *comma = '\0';
        /* Tokens past the sixteenth are still counted but not stored. An empty token, as in
           "1,,3", converts to 0. */
        if (tokens < KORVANE_CONFIG_MAX_VALUES) out[tokens] = to_int32(token);
        tokens++;
        if (comma == NULL) return tokens;
        token = comma + 1;
    }
}

/* Truncates to size - 1 bytes and always terminates; size must be at least 1. */
static void copy_text(char* dst, size_t size, const char* src) {
    strncpy(dst, src, size - 1);
    dst[size - 1] = '\0';
}

/* 0 when the line is not accepted: SIZE or BIT_WIDTH that is not a whole number fitting
 * its field (the image geometry is never guessed from a malformed or wrapped value). */
static int apply_camera_key(CameraConfigRecord* config, const char* name, const char* value) {
    int32_t list[KORVANE_CONFIG_MAX_VALUES];
    if (strcmp(name, "CFG_MODE") == 0) {
        config->cfg_mode = to_int32(value);
    } else if (strcmp(name, "TYPE") == 0) {
        copy_text(config->type, sizeof config->type, value);
    } else if (strcmp(name, "SIZE") == 0) {
        /* Other counts than two are ignored; two values must both be numbers. */
        return parse_size(value, &config->width, &config->height) != 0;
    } else if (strcmp(name, "BIT_WIDTH") == 0) {
        long long bits = 0;
        if (!to_bounded(value, 0, UINT8_MAX, &bits)) return 0;
        config->bit_width = (uint8_t)bits;
    } else if (strcmp(name, "FORMAT") == 0) {
        const size_t count = parse_list(value, list);
        /* For example, "3,5" gives 0x0305 and "3" gives 0x0300. Any other count leaves format
           unchanged. */
        if (count == 2) config->format = (uint16_t)(((uint32_t)list[0] << 8) | (uint32_t)list[1]);
        if (count == 1) config->format = (uint16_t)((uint32_t)list[0] << 8);
    } else if (strcmp(name, "I2C_MODE") == 0) {
        /* I2C_MODE, I2C_ADDR and TRANS_LVL use the unchecked conversion narrowed by a cast, so
           these lines are always accepted. */
        config->i2c_mode = (uint8_t)to_int32(value);
    } else if (strcmp(name, "I2C_ADDR") == 0) {
        config->i2c_addr = (uint16_t)to_int32(value);
    } else if (strcmp(name, "TRANS_LVL") == 0) {
        config->trans_lvl = (uint32_t)to_int32(value);
    }
    /* Unknown names in [camera parameter] are accepted and ignored. */
    return 1;
}

static int append_control(CameraConfigRecord* config) {
    if (config->control_count == UINT32_MAX) return 0;
    /* The array grows by one item per header. If realloc fails, the old array and count stay
       valid. */
    ControlItem* grown = realloc(config->controls, ((size_t)config->control_count + 1) * sizeof *grown);
    if (grown == NULL) return 0;
    config->controls = grown;
    /* A new item starts with every field zero. */
    memset(&grown[config->control_count], 0, sizeof *grown);
    config->control_count++;
    return 1;
}

static void apply_control_key(ControlItem* item, const char* name, const char* value) {
    if (strcmp(name, "MIN_VALUE") == 0) {
        item->min_value = to_int64(value);
    } else if (strcmp(name, "MAX_VALUE") == 0) {
        item->max_value = to_int64(value);
    } else if (strcmp(name, "STEP") == 0) {
        item->step = to_int32(value);
    } else if (strcmp(name, "DEF") == 0) {
        item->def = to_int64(value);
    } else if (strcmp(name, "CTRL_NAME") == 0) {
        copy_text(item->ctrl_name, sizeof item->ctrl_name, value);
    } else if (strcmp(name, "FUNC_NAME") == 0) {
        copy_text(item->func_name, sizeof item->func_name, value);
    }
}

/* A later code block for the same item replaces the earlier copy. If malloc fails, the old code is
   kept and the event is reported as not accepted. */
static int set_control_code(ControlItem* item, const char* text) {
    const size_t size = strlen(text) + 1;
    char* copy = malloc(size);
    if (copy == NULL) return 0;
    memcpy(copy, text, size);
    free(item->code);
    item->code = copy;
    return 1;
}

/* The key code is added to the section code to form RegisterEntry.kind. */
static uint32_t register_key(const char* name) {
    if (strcmp(name, "REG") == 0) return KORVANE_KEY_REG;
    if (strcmp(name, "VRCMD") == 0) return KORVANE_KEY_VRCMD;
    if (strcmp(name, "DELAY") == 0) return KORVANE_KEY_DELAY;
    return 0;
}

static int append_register(CameraConfigRecord* config, uint32_t kind, const char* value) {
    const uint32_t count = config->register_count;
    /* This keeps count + REGISTER_GROWTH from overflowing uint32_t. */
    if (count >= UINT32_MAX - REGISTER_GROWTH) return 0;
    /* Capacity is implied by the count: the array grows only when count is a multiple of 100 (0
       gives 100 slots, 100 gives 200). This needs a record that starts with a NULL array and zero
       count. */
    if (count % REGISTER_GROWTH == 0) {
        RegisterEntry* grown =
            realloc(config->registers, ((size_t)count + REGISTER_GROWTH) * sizeof *config->registers);
        if (grown == NULL) return 0;
        config->registers = grown;
    }
    RegisterEntry* entry = &config->registers[count];
    memset(entry, 0, sizeof *entry);
    entry->kind = kind;
    const size_t tokens = parse_list(value, entry->values);
    /* The stored count is clamped to 16 even when the line had more tokens. */
    entry->count = (uint8_t)(tokens < KORVANE_CONFIG_MAX_VALUES ? tokens : KORVANE_CONFIG_MAX_VALUES);
    config->register_count = count + 1;
    return 1;
}

/* This is the scanner callback; returning 0 marks the line as not accepted. With a NULL user,
   every event is rejected. */
static int fill_record(void* user, const char* section, const char* name, const char* value) {
    CameraConfigRecord* config = user;
    if (config == NULL) return 0;
    const uint32_t code = section_code(section);
    /* Lines of unknown sections are accepted and ignored. */
    if (code == 0) return 1;

    if (code == KORVANE_SECTION_CONTROL) {
        /* A header event (name and value both NULL) opens a new control item. Later keys and code
           blocks go to the last item. */
        if (name == NULL && value == NULL) return append_control(config);
        /* With no item yet, the line is ignored and accepted. */
        if (config->control_count == 0) return 1;
        ControlItem* item = &config->controls[config->control_count - 1];
        if (name == NULL) return set_control_code(item, value);
        apply_control_key(item, name, value);
        return 1;
    }
    /* Section events and code blocks mean nothing outside [control parameter]. */
    if (name == NULL) return 1;
    if (code == KORVANE_SECTION_CAMERA) return apply_camera_key(config, name, value);
    const uint32_t key = register_key(name);
    /* For example, REG in [board parameter||dev2] gives kind 0x2020000 + 1 = 0x2020001. Other
       names are ignored. */
    return key == 0 ? 1 : append_register(config, code + key, value);
}

int korvane_parse_config(const char* path, CameraConfigRecord* config) {
    return korvane_scan_config(path, fill_record, config);
}

void korvane_free_config(CameraConfigRecord* config) {
    if (config == NULL) return;
    /* Each control's code is freed before the array that holds the pointers. */
    for (uint32_t i = 0; i < config->control_count; i++) free(config->controls[i].code);
    free(config->controls);
    free(config->registers);
    /* Resetting the pointers and counts makes a second call harmless. It also gives
       append_register and append_control the empty state they expect for a new parse. */
    config->controls = NULL;
    config->control_count = 0;
    config->registers = NULL;
    config->register_count = 0;
}
