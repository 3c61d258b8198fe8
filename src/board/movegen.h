// Chief header of move generation: the picker and its generators.
#pragma once

#include "board/check_generation.h"
#include "board/move_generation.h"
#include "board/move_list.h"
#include "board/move_picker.h"
