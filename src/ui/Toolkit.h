#pragma once

// Everything a view is written with. View sources include this and say
// `using namespace ui;` so the names read as the views describe them:
// HStack, Spacer, Text, Color::red, Animation::spring(0.3, 0.6), ...

#include "ui/Animation.h"
#include "ui/Clock.h"
#include "ui/Color.h"
#include "ui/Environment.h"
#include "ui/Geometry.h"
#include "ui/Host.h"
#include "ui/Paint.h"
#include "ui/Random.h"
#include "ui/Text.h"
#include "ui/View.h"
