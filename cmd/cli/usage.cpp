/*
 * Hands the command line's help to a callback, one line of text at a time and in reading order. No
 * text carries a newline and an empty text stands for a blank line, so ending the lines and
 * choosing the stream are left to the callback. The options are spelled out as literals, so a
 * change to the parser does not reach them by itself.
 */
#include "cmd/cli/usage.h"

namespace folimo::cli {

void printUsage(void (*line)(std::string_view)) {
    line("📄 quilldo - Folimo 命令行版本");
    line("");
    line("📋 使用方法:");
    line("  quilldo -input 文件1.pdf,文件2.pdf -output merged.pdf");
    line("  quilldo 文件1.pdf 文件2.pdf 文件3.pdf -o 合并结果.pdf");
    line("  quilldo @列表.txt -o 合并结果.pdf");
    line("  quilldo 封面.pdf - -o - < 正文.pdf > 合并结果.pdf");
    line("  quilldo a.pdf --range=1-3,7 b.pdf --range=z-1 -o 合并结果.pdf");
    // For six pages scanned as fronts 1, 3, 5 and backs 6, 4, 2, z-1 turns the backs into 2, 4, 6,
    // and --collate then gives 1 to 6 in order.
    line("  quilldo 正面.pdf 背面.pdf --range=z-1 --collate -o 双面.pdf");
    line("");
    line("🔧 可用参数:");
    line("  -input 文件1.pdf,文件2.pdf  # 要合并的文件（用逗号分隔）");
    line("  -output merged.pdf         # 输出文件名（也可写作 -o）");
    line("  -output -                  # 合并结果写到标准输出");
    line("  -gui                       # 使用GUI界面");
    line("  -quiet                     # 不显示警告和进度（也可写作 -q）");
    line("  --json                     # 在标准输出给出JSON格式的合并报告");
    line("  -help                      # 显示帮助");
    line("  -version                   # 显示版本");
    line("  --                         # 之后的参数都是输入文件");
    line("");
    line("📂 输入文件:");
    line("  -                          # 从标准输入读取一个PDF文件");
    line("  @列表.txt                  # 列表文件每行一个输入文件（UTF-8）");
    line("  *.pdf 第?章.pdf            # Windows 上展开通配符，按资源管理器的顺序");
    line("");
    line("📑 页码（写法与 qpdf --pages 的页码范围相同）:");
    // A range binds to the input before it, while a password, further down, binds to the input
    // after it.
    line("  文件.pdf --range=1-3,7     # 只合并其前一个输入参数的这些页，按此顺序（同一页可出现多次）");
    line("  --range=z-1                # z 为最后一页，r2 为倒数第 2 页；前大后小为倒序");
    line("  --collate                  # 交错合并: 各文件的第 1 页，再各文件的第 2 页……页数多的文件接着排");
    line("  书签和链接指向不再合并的页时保留标题，但不再跳转");
    line("");
    line("🔑 密码（用于其后的一个输入参数所给出的每个文件）:");
    line("  --password=密码 文件.pdf      # 打开其后输入文件的密码（其他用户可在进程列表中看到）");
    line("  --password-file=密码.txt 文件.pdf  # 密码在文件第一行，- 为标准输入（进程列表中看不到）");
    line("  第一个文件的密码保护会保留到合并结果中");
    line("");
    line("📤 输出:");
    line("  标准输出: 合并完成信息、帮助和版本；使用 -o - 时只有合并后的PDF");
    line("  标准错误: 错误、警告和进度；使用 -o - 时也有合并完成信息");
    line("  使用 --json 时标准输出只有一行JSON合并报告（代替合并完成信息），失败时也有");
    line("");
    line("🚦 退出码:");
    line("  0  合并完成，或已显示帮助、版本");
    line("  1  合并失败（输入无法读取、通配符没有匹配的文件等），或无法显示GUI界面");
    line("  2  命令行参数有误");
    line("");
    // -input splits at commas, so a,b.pdf given there would be read as a and b.pdf.
    line("💡 文件名含逗号时，请把文件逐个列出（不用 -input）。");
    line("💡 列表文件中的相对路径以当前目录为准；以 @ 开头的文件名请写作 ./@文件.pdf");
}

}  // namespace folimo::cli
