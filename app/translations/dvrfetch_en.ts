<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>AboutText</name>
    <message>
        <source>SDK 库: %1</source>
        <translation>SDK library: %1</translation>
    </message>
    <message>
        <source>设置文件: %1</source>
        <translation>Settings file: %1</translation>
    </message>
</context>
<context>
    <name>AccountsDialog</name>
    <message>
        <source>账号管理</source>
        <translation>Accounts</translation>
    </message>
    <message>
        <source>未列出的主机使用默认账号登录。</source>
        <translation>DVRs not listed log in with the default account.</translation>
    </message>
    <message>
        <source>主机IP</source>
        <translation>Host IP</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>User</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>DesktopFolderOpener</name>
    <message>
        <source>无法打开目录 %1：没有可以打开它的文件管理器。</source>
        <translation>Cannot open the folder %1: no file manager is there to open it.</translation>
    </message>
</context>
<context>
    <name>FileStatusWindow</name>
    <message>
        <source>文件状态</source>
        <translation>File status</translation>
    </message>
    <message>
        <source>文件名</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>原因</source>
        <translation>Reason</translation>
    </message>
</context>
<context>
    <name>HostListWindow</name>
    <message>
        <source>主机管理</source>
        <translation>Hosts</translation>
    </message>
    <message>
        <source>主机IP</source>
        <translation>Host IP</translation>
    </message>
    <message>
        <source>增加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>例如 192.168.0.22 或 dvr.example.org:9901</source>
        <translation>e.g. 192.168.0.22 or dvr.example.org:9901</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>下载专用程序(请在局域网内使用)</source>
        <translation>DVR recording download (use within the local network)</translation>
    </message>
    <message>
        <source>文件(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>新建任务</source>
        <translation>New task</translation>
    </message>
    <message>
        <source>主机管理</source>
        <translation>Hosts</translation>
    </message>
    <message>
        <source>账号管理</source>
        <translation>Accounts</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>查看信息</source>
        <translation>Show files</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>清除已完成</source>
        <translation>Clear finished</translation>
    </message>
    <message>
        <source>Ctrl+N</source>
        <translation>Ctrl+N</translation>
    </message>
    <message>
        <source>Del</source>
        <translation>Del</translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation>Ctrl+Q</translation>
    </message>
</context>
<context>
    <name>NewTaskDialog</name>
    <message>
        <source>新建任务</source>
        <translation>New task</translation>
    </message>
    <message>
        <source>主机IP</source>
        <translation>Host IP</translation>
    </message>
    <message>
        <source>主机端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>9901</source>
        <translation>9901</translation>
    </message>
    <message>
        <source>通道：</source>
        <translation>Channel:</translation>
    </message>
    <message>
        <source>全</source>
        <translation>All</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>3</source>
        <translation>3</translation>
    </message>
    <message>
        <source>4</source>
        <translation>4</translation>
    </message>
    <message>
        <source>5</source>
        <translation>5</translation>
    </message>
    <message>
        <source>6</source>
        <translation>6</translation>
    </message>
    <message>
        <source>7</source>
        <translation>7</translation>
    </message>
    <message>
        <source>8</source>
        <translation>8</translation>
    </message>
    <message>
        <source>9</source>
        <translation>9</translation>
    </message>
    <message>
        <source>10</source>
        <translation>10</translation>
    </message>
    <message>
        <source>11</source>
        <translation>11</translation>
    </message>
    <message>
        <source>12</source>
        <translation>12</translation>
    </message>
    <message>
        <source>13</source>
        <translation>13</translation>
    </message>
    <message>
        <source>14</source>
        <translation>14</translation>
    </message>
    <message>
        <source>15</source>
        <translation>15</translation>
    </message>
    <message>
        <source>16</source>
        <translation>16</translation>
    </message>
    <message>
        <source>开始时间:</source>
        <translation>From:</translation>
    </message>
    <message>
        <source>yyyy-MM-dd</source>
        <translation>yyyy-MM-dd</translation>
    </message>
    <message>
        <source>HH:mm:ss</source>
        <translation>HH:mm:ss</translation>
    </message>
    <message>
        <source>结束时间:</source>
        <translation>To:</translation>
    </message>
    <message>
        <source>请选择目录:</source>
        <translation>Output folder:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>查询</source>
        <translation>Query</translation>
    </message>
    <message>
        <source>开始下载</source>
        <translation>Start download</translation>
    </message>
    <message>
        <source>选择全部</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>取消选择</source>
        <translation>Select none</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>文件列表</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>重新查询(&amp;R)</source>
        <translation>Query &amp;again</translation>
    </message>
</context>
<context>
    <name>ShownReason</name>
    <message>
        <source>录像机拒绝了下载请求</source>
        <translation>the DVR refused the download</translation>
    </message>
    <message>
        <source>传输中断</source>
        <translation>transfer cut short</translation>
    </message>
    <message>
        <source>录像机停止发送</source>
        <translation>the DVR stopped sending</translation>
    </message>
    <message>
        <source>录像机没有给出大小，文件未经确认（下次再下载核对）</source>
        <translation>the DVR gave no size: the file is not confirmed yet (fetched again next time to check)</translation>
    </message>
    <message>
        <source>收到的比列表的大小多，录像可能仍在录制（下次再下载核对）</source>
        <translation>more arrived than the listing says, the recording may still be being written (fetched again next time to check)</translation>
    </message>
    <message>
        <source>录像机没有应答</source>
        <translation>the DVR did not answer</translation>
    </message>
    <message>
        <source>与录像机的连接断开</source>
        <translation>the connection to the DVR was lost</translation>
    </message>
    <message>
        <source>无法写入磁盘（权限、磁盘已满或文件大小限制）</source>
        <translation>could not write to disk (permissions, disk full or file size limit)</translation>
    </message>
    <message>
        <source>路径经过链接，不安全</source>
        <translation>the path goes through a link (unsafe)</translation>
    </message>
    <message>
        <source>另一个下载正在获取这个录像</source>
        <translation>another run is fetching this recording</translation>
    </message>
    <message>
        <source>磁盘剩余空间将低于下限</source>
        <translation>free disk space would fall below the floor</translation>
    </message>
    <message>
        <source>文件名含有SDK库的代码页无法表示的字符</source>
        <translation>the name holds characters the SDK library&apos;s code page cannot</translation>
    </message>
    <message>
        <source>%1：已收到 %2 / %3</source>
        <translation>%1: %2 of %3 received</translation>
    </message>
    <message>
        <source>%1（这个文件 %2）</source>
        <translation>%1 (this file: %2)</translation>
    </message>
    <message>
        <source>用户名或密码错误</source>
        <translation>wrong user name or password</translation>
    </message>
    <message>
        <source>无法连接到这个地址和端口（地址、端口或网络有误）</source>
        <translation>could not connect to this address and port (address, port or network)</translation>
    </message>
    <message>
        <source>录像机拒绝登录</source>
        <translation>the DVR refused the login</translation>
    </message>
    <message>
        <source>录像机的协议版本不同</source>
        <translation>the DVR speaks another protocol version</translation>
    </message>
    <message>
        <source>登录无法进行（账号文字或应答无效）</source>
        <translation>the login could not be made (unusable account text or answer)</translation>
    </message>
    <message>
        <source>登录失败（错误代码 %1）</source>
        <translation>login failed (error code %1)</translation>
    </message>
    <message>
        <source>无法登录 %1：%2</source>
        <translation>Cannot log in to %1: %2</translation>
    </message>
    <message>
        <source>地址和端口：%1</source>
        <translation>Address and port: %1</translation>
    </message>
</context>
<context>
    <name>ShownText</name>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>主机IP</source>
        <translation>Host IP</translation>
    </message>
    <message>
        <source>主机端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>下载通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>连接状态</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>下载进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>总下载个数</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>已经下载个数</source>
        <translation>Downloaded</translation>
    </message>
    <message>
        <source>失败个数</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>速率</source>
        <translation>Rate</translation>
    </message>
    <message>
        <source>剩余时间</source>
        <translation>Time left</translation>
    </message>
    <message>
        <source>总大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>正在连接</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>正在下载</source>
        <translation>Downloading</translation>
    </message>
    <message>
        <source>连接失败</source>
        <translation>Unreachable</translation>
    </message>
    <message>
        <source>下载完成</source>
        <translation>Finished</translation>
    </message>
    <message>
        <source>部分失败</source>
        <translation>Partly failed</translation>
    </message>
    <message>
        <source>下载失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>开始时间</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>结束时间</source>
        <translation>End</translation>
    </message>
    <message>
        <source>文件大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>通道号</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>请选择目录!!</source>
        <translation>Please choose an output folder first.</translation>
    </message>
    <message>
        <source>已完整下载到所选目录</source>
        <translation>Already downloaded completely into the chosen folder</translation>
    </message>
    <message>
        <source>主机端口无效</source>
        <translation>The DVR port is not valid.</translation>
    </message>
    <message>
        <source>无法连接前端主机，请检查网络</source>
        <translation>Cannot connect to the DVR. Please check the network.</translation>
    </message>
    <message>
        <source>是否删除下载</source>
        <translation>Delete this download?</translation>
    </message>
    <message>
        <source>消息</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>已经下载</source>
        <translation>Downloaded</translation>
    </message>
    <message>
        <source>不完整</source>
        <translation>Incomplete</translation>
    </message>
    <message>
        <source>未下载</source>
        <translation>Not downloaded</translation>
    </message>
    <message>
        <source>查询个数:%1</source>
        <translation>Recordings found: %1</translation>
    </message>
    <message>
        <source>%1通道</source>
        <translation>Channel %1</translation>
    </message>
    <message>
        <source>%1个任务正在下载，退出后停止下载。</source>
        <translation>%1 task(s) downloading: quitting stops them.</translation>
    </message>
    <message>
        <source>继续上次未完成的下载?</source>
        <translation>Continue the downloads not finished last time?</translation>
    </message>
    <message>
        <source>以下主机无法连接，其未完成的下载已保留，下次启动时再问：%1</source>
        <translation>These DVRs could not be reached; their unfinished downloads are kept and offered again on the next start: %1</translation>
    </message>
    <message>
        <source>%1 M</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source> - 演示模式 %1</source>
        <translation> - demo mode %1</translation>
    </message>
    <message>
        <source>%1年%2月%3日%4时%5分%6秒</source>
        <translation>%1-%2-%3 %4:%5:%6</translation>
    </message>
    <message>
        <source>%1小时</source>
        <translation>%1 h </translation>
    </message>
    <message>
        <source>%1分</source>
        <translation>%1 min </translation>
    </message>
    <message>
        <source>%1秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>全</source>
        <translation>All</translation>
    </message>
    <message>
        <source>选择目录</source>
        <translation>Select directory</translation>
    </message>
    <message>
        <source>端口 %1 已被占用，演示用的模拟录像机改在端口 %2 上。</source>
        <translation>Port %1 is in use; the demo&apos;s simulated DVR runs on port %2.</translation>
    </message>
    <message>
        <source>列表不全</source>
        <translation>Listing incomplete</translation>
    </message>
</context>
<context>
    <name>TaskListDelegate</name>
    <message>
        <source>重新下载 %1/%2</source>
        <translation>Downloading again %1/%2</translation>
    </message>
</context>
<context>
    <name>TaskListSummary</name>
    <message>
        <source>%1个任务正在下载</source>
        <translation>%1 task(s) downloading</translation>
    </message>
    <message>
        <source>剩余 %1</source>
        <translation>%1 left</translation>
    </message>
    <message>
        <source>连接失败</source>
        <translation>Connection failed</translation>
    </message>
    <message>
        <source>下载完成：%1/%2 个文件</source>
        <translation>Done: %1/%2 files</translation>
    </message>
    <message>
        <source>%1个库调用没有返回</source>
        <translation>%1 library calls did not return</translation>
    </message>
    <message>
        <source>部分失败：%1/%2 个文件</source>
        <translation>Partly failed: %1/%2 files</translation>
    </message>
    <message>
        <source>下载失败：%1/%2 个文件</source>
        <translation>Failed: %1/%2 files</translation>
    </message>
    <message>
        <source>，失败 %1</source>
        <translation>, %1 failed</translation>
    </message>
    <message>
        <source>%1个文件未下载：%2 所在磁盘的剩余空间将低于下限 %3。腾出空间后可用“重新下载失败文件”再试。</source>
        <translation>%1 file(s) not downloaded: the disk of %2 would be left with less free space than the floor of %3. Make room, then use “Download failed files again”.</translation>
    </message>
    <message>
        <source>列表不完整：已下载列出的 %1/%2 个文件</source>
        <translation>Listing incomplete: %1/%2 listed files downloaded</translation>
    </message>
</context>
<context>
    <name>TaskToolTip</name>
    <message>
        <source>%1个文件中%2个失败: %3</source>
        <translation>%2 of %1 failed: %3</translation>
    </message>
    <message>
        <source>输出目录: %1</source>
        <translation>Output folder: %1</translation>
    </message>
    <message>
        <source>录像时间: %1 – %2</source>
        <translation>Recordings: %1 – %2</translation>
    </message>
    <message>
        <source>无法登录: %1</source>
        <translation>Cannot log in: %1</translation>
    </message>
    <message>
        <source>通道 %1 的录像未能全部列出（查询失败、超时或过多），这些录像不在这个任务中</source>
        <translation>Channel %1 could not be listed in full (the query failed, timed out or found too many): those recordings are not in this task</translation>
    </message>
</context>
<context>
    <name>UnfinishedTasks</name>
    <message>
        <source> 等 %1 台录像机</source>
        <translation> and others, %1 DVRs</translation>
    </message>
    <message>
        <source>%1个任务，%2个录像：%3</source>
        <translation>%1 task(s), %2 recording(s): %3</translation>
    </message>
</context>
<context>
    <name>dvr::AccountsDialog</name>
    <message>
        <source>不修改密码请留空</source>
        <translation>Leave empty to keep the password</translation>
    </message>
    <message>
        <source>端口必须是1到65535。</source>
        <translation>The port must be 1 to 65535.</translation>
    </message>
    <message>
        <source>这不是IP地址或主机名。</source>
        <translation>This is not an IP address or host name.</translation>
    </message>
</context>
<context>
    <name>dvr::HostListWindow</name>
    <message>
        <source>请输入主机地址。</source>
        <translation>Please enter a host address.</translation>
    </message>
    <message>
        <source>这不是IP地址或主机名。</source>
        <translation>This is not an IP address or host name.</translation>
    </message>
    <message>
        <source>端口必须是1到65535。</source>
        <translation>The port must be 1 to 65535.</translation>
    </message>
    <message>
        <source>这个主机已经在列表中。</source>
        <translation>This host is already in the list.</translation>
    </message>
</context>
<context>
    <name>dvr::MainWindow</name>
    <message>
        <source>重新下载失败文件</source>
        <translation>Download failed files again</translation>
    </message>
    <message>
        <source>文件 → 新建任务 (Ctrl+N)</source>
        <translation>File → New task (Ctrl+N)</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>重新连接</source>
        <translation>Connect again</translation>
    </message>
    <message>
        <source>主机列表是空的：请先在“主机管理”中添加录像机的地址。</source>
        <translation>The host list is empty: add a DVR's address under "Hosts" first.</translation>
    </message>
    <message>
        <source>%1:%2，通道 %3</source>
        <translation>%1:%2, channel %3</translation>
    </message>
</context>
<context>
    <name>dvr::NewTaskDialog</name>
    <message>
        <source>查询条件已更改，请重新查询后再开始下载。</source>
        <translation>The query&apos;s settings have changed: query again before starting the download.</translation>
    </message>
    <message>
        <source>正在查询 %1 …</source>
        <translation>Querying %1 …</translation>
    </message>
    <message>
        <source>查询已取消。</source>
        <translation>Query cancelled.</translation>
    </message>
    <message>
        <source>通道 %1 的录像查询失败或超时，它们的录像没有列出。</source>
        <translation>The record query of channel %1 failed or timed out: their recordings are not listed.</translation>
    </message>
</context>
<context>
    <name>dvr::TaskFolderAction</name>
    <message>
        <source>打开目录</source>
        <translation>Open folder</translation>
    </message>
</context>
<context>
    <name>dvr::TimelineWidget</name>
    <message>
        <source>录像时间轴</source>
        <translation>Recording timeline</translation>
    </message>
    <message>
        <source>每个通道一行，每个录像一段；列表中的勾选与此同步</source>
        <translation>One lane per channel, one bar per recording; ticks are shared with the list</translation>
    </message>
    <message>
        <source>拖动框选以勾选录像（按住Ctrl取消勾选），滚轮缩放，拖动时间刻度平移</source>
        <translation>Drag across lanes to tick recordings (hold Ctrl to untick), use the wheel to zoom, drag the time axis to pan</translation>
    </message>
    <message>
        <source>已勾选</source>
        <translation>Ticked</translation>
    </message>
    <message>
        <source>未勾选</source>
        <translation>Not ticked</translation>
    </message>
</context>
</TS>
