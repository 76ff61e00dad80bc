#include "core/geometry_util.h"

#include <stdexcept>

namespace Framework {

void GeometryUtil::SetHeight(engine::RectTransform* rect, float height) {
    if (!rect) throw std::invalid_argument("GeometryUtil.SetHeight: the UI rectangle is missing");
    const float span = rect->parentRect().height * (rect->anchorMax().y - rect->anchorMin().y);
    glm::vec2 size = rect->sizeDelta();
    size.y = height - span;
    rect->SetSizeDelta(size);
}

}  // namespace Framework
