// Desktop application entry point.
#include "app/app_run.h"
#include "app/info_request.h"

int main(int argc, char* argv[])
{
    // A status of 0 or more means the info was printed, so the program exits before the
    // application starts.
    if (const int status = vexa::app::AnswerInfoRequest(argc, argv, stdout); status >= 0)
        return status;
    return vexa::app::RunApplication(argc, argv);
}
