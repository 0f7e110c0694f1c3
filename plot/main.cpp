// Process entry point of frmcmp-plot. Windows gives the command line as UTF-16 only to
// wmain; it is turned into UTF-8 there, as every other system passes it.
#include <string>
#include <vector>

#include "driver.h"
#include "platform.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** wargv)
{
    std::vector<std::string> args = utf8_arguments(argc, wargv);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return plot_main(argc, argv.data());
}
#else
int main(int argc, char** argv)
{
    return plot_main(argc, argv);
}
#endif
