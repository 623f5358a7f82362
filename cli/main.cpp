#include "cli/BatchCommand.h"

int main(int argc, char** argv) {
    return morvella::RunBatchCommand(argc, argv);
}
