/*
 * Turns one claim change into a one-line Chinese warning by picking a reason from the kind of
 * loss, then adding what became of the claim.
 */
#include "cmd/cli/claim_message.h"

namespace folimo::cli {

std::string claimMessage(const pdf::ClaimChange& change) {
    std::string why;
    // A new ClaimLoss value needs its own case here: with no default, `why` would stay empty and
    // the message would start at its comma.
    switch (change.loss) {
        case pdf::ClaimLoss::NotClaimed:
            why = "未声明符合 " + change.claimed;
            break;
        case pdf::ClaimLoss::PartNotCovered:
            why = "声明的是 " + change.inputClaim;
            break;
        case pdf::ClaimLoss::StructureLost:
            why = "页面不在合并结果的结构树中";
            break;
        case pdf::ClaimLoss::OutputIntent:
            why = "输出意图与第 1 个文件的不同";
            break;
        case pdf::ClaimLoss::NeedAppearances:
            why = "表单要求阅读器重新生成外观 (NeedAppearances)";
            break;
        case pdf::ClaimLoss::UnnamedLayers:
            why = "其图层使合并结果有未命名的图层配置";
            break;
        case pdf::ClaimLoss::Encrypted:
            why = "已加密，合并结果也加密";
            break;
        case pdf::ClaimLoss::MetadataUnusable:
            why = "元数据 (XMP) 无法读取";
            break;
    }
    // An empty `kept` means no lower claim is left to name.
    if (change.kept.empty()) {
        return why + "，合并结果不再声明符合 " + change.claimed;
    }
    return why + "，合并结果的声明由 " + change.claimed + " 降为 " + change.kept;
}

}  // namespace folimo::cli
