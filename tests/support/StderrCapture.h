#ifndef VTKIT_TESTS_SUPPORT_STDERRCAPTURE_H
#define VTKIT_TESTS_SUPPORT_STDERRCAPTURE_H

#include <cstdio>
#include <string>
#include <unistd.h>

// Redirects this process's standard error into a temporary file for the life of the object.
class StderrCapture {
public:
    StderrCapture() : _file(std::tmpfile()), _saved(dup(2))
    {
        fflush(stderr);
        dup2(fileno(_file), 2);
    }
    ~StderrCapture()
    {
        Restore();
        std::fclose(_file);
    }

    // Restores standard error and returns what was written to it meanwhile.
    std::string Take()
    {
        Restore();
        std::string text;
        std::rewind(_file);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, _file)) > 0)
            text.append(buffer, n);
        return text;
    }

private:
    void Restore()
    {
        if (_saved >= 0) {
            fflush(stderr);
            dup2(_saved, 2);
            close(_saved);
            _saved = -1;
        }
    }

    FILE* _file;
    int _saved;
};

#endif
