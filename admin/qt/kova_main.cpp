// kova: the admin program of the offline forms client.
#include "admin/qt/KovaProgram.h"

int main(int argc, char **argv) {
    return adminqt::runKova(argc, argv);
}
