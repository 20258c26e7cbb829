// Reading the processor clock from the text of /proc/cpuinfo.

#include "ut_timing_os.h"

#include <stdint.h>
#include <string.h>

int64_t ut_parseCpuMhzLine(const char *text)
{
    if (text == nullptr)
        return 0;
    static const char key[] = "cpu MHz";
    const char *line = text;
    while (line != nullptr && *line != '\0') {
        const char *after = line + sizeof key - 1;
        // The key must stand alone ("cpu MHzx" is another key).
        if (strncmp(line, key, sizeof key - 1) == 0 &&
            (*after == ' ' || *after == '\t' || *after == ':')) {
            const char *p = after;
            while (*p == ' ' || *p == '\t')
                p++;
            if (*p != ':')
                return 0;
            p++;
            while (*p == ' ' || *p == '\t')
                p++;
            // Whole megahertz, then at most six decimals, kept exactly in Hz.
            int64_t hz = 0;
            int digits = 0;
            for (; *p >= '0' && *p <= '9'; p++, digits++) {
                if (hz > (INT64_MAX / 1000000 - 9) / 10)
                    return 0;
                hz = hz * 10 + (*p - '0');
            }
            if (digits == 0)
                return 0;
            int64_t fraction = 0;
            int64_t scale = 1000000;
            if (*p == '.') {
                for (p++; *p >= '0' && *p <= '9'; p++) {
                    if (scale > 1) {
                        scale /= 10;
                        fraction += (*p - '0') * scale;
                    }
                }
            }
            return hz * 1000000 + fraction;
        }
        line = strchr(line, '\n');
        if (line != nullptr)
            line++;
    }
    return 0;
}
