// drwdump: prints an application page file in the normalised form of mkdrw
// --normalize, or the reason the reader refuses it (exit status 1).

#include "corvane/drw/Drw.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        std::cerr << "usage: drwdump FILE.drw\n";
        return 2;
    }
    const auto result = corvane::drw::readPageFile(argv[1]);
    if (!result) {
        std::cerr << "drwdump: " << argv[1] << ": " << result.error.text() << "\n";
        return 1;
    }
    std::cout << corvane::drw::normalize(*result.page);
    return 0;
}
