#pragma once
// Receives the photo picker's result from the Android side (a Java message "messgae" to
// this component's object) and passes it to the script function "photoCustomHead".
#include <string>

#include "src/common/Manager.h"

namespace game {

class PhotoManager : public Manager<PhotoManager> {
public:
    void messgae(const std::string& str);
};

}  // namespace game
