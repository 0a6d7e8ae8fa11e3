/*
 * Claims the guard for the name given as its only argument and prints each outcome as one line, so
 * that a parent process can follow it.
 */
#include "corvane/singleinstance.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    auto say = [](const char* line) {
        std::fputs(line, stdout);
        std::fputc('\n', stdout);
        // Standard output to a pipe is buffered in blocks, so without the flush a waiting reader
        // would see nothing.
        std::fflush(stdout);
    };
    corvane::singleinstance::SingleInstance guard(QString::fromLocal8Bit(argv[1]),
                                                  [&] { say("raised"); });
    switch (guard.claim()) {
    case corvane::singleinstance::Claim::First:
        say("first");
        return app.exec();
    case corvane::singleinstance::Claim::AnotherRuns:
        say("another");
        say(guard.requestRaise() ? "sent" : "unsent");
        return 1;
    case corvane::singleinstance::Claim::Failed:
        say("failed");
        return 2;
    }
    return 2;
}
