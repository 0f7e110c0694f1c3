// Process entry point of frmcmp-bdrate.
#include <string>
#include <vector>

#include "driver.h"
#include "platform.h"

int main(int argc, char** argv)
{
    // An empty argument list means the command line could not be read, so the program stops with
    // status 1.
    std::vector<std::string> args = utf8_arguments(argc, argv);
    if (args.empty())
        return 1;
    std::vector<char*> utf8_argv;
    for (std::string& arg : args)
        utf8_argv.push_back(arg.data());
    utf8_argv.push_back(nullptr);
    return bdrate_main(int(args.size()), utf8_argv.data());
}
