// main() of every GoogleTest binary of the project.
//
// In the comma-locale run (CORVANE_COMMA_LOCALE set by the test environment)
// the process adopts the environment's locale first, as the Qt program does at
// start-up, and refuses to run when that did not give a decimal comma: a
// comma-locale run that silently ran in "C" would prove nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (const char* want = std::getenv("CORVANE_COMMA_LOCALE"); want && *want) {
        if (!std::setlocale(LC_ALL, "")) {
            std::fprintf(stderr, "cannot set locale %s (LOCPATH=%s)\n", want,
                         std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "");
            return 2;
        }
        const char* point = std::localeconv()->decimal_point;
        if (std::strcmp(point, ",") != 0) {
            std::fprintf(stderr, "locale %s has decimal point '%s', not ','\n", want, point);
            return 2;
        }
    }
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
