/* The operations of the other configuration files and the start-up steps:
   empty until the instance-file and registry code fill them. */
#include "paramfiles/ini_files.h"

ini_file_ops ini_file_kinds[INI_OTHER_CODE_MAX + 1];
ini_startup_ops ini_startup_steps;
