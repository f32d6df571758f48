<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR" sourcelanguage="en">
<context>
    <name>AccountPage</name>
    <message>
        <location filename="../resources/AccountPage.ui" line="21"/>
        <source>Find an ID or a holder IP</source>
        <translation>ID 또는 사용 PC IP 찾기</translation>
    </message>
    <message>
        <location filename="../resources/AccountPage.ui" line="62"/>
        <source>Show</source>
        <translation>보기</translation>
    </message>
    <message>
        <location filename="../console/AccountPage.cpp" line="95"/>
        <source>Choose an account game first.</source>
        <translation>먼저 계정 게임을 선택하세요.</translation>
    </message>
    <message>
        <location filename="../console/AccountPage.cpp" line="101"/>
        <source>Enter an ID and a password.</source>
        <translation>ID와 비밀번호를 입력하세요.</translation>
    </message>
    <message>
        <location filename="../console/AccountPage.cpp" line="106"/>
        <source>The ID holds a character that cannot be stored: &quot;%1&quot;.</source>
        <translation>ID에 저장할 수 없는 문자가 있습니다: &quot;%1&quot;</translation>
    </message>
    <message>
        <location filename="../console/AccountPage.cpp" line="111"/>
        <source>The password holds a character that cannot be stored, at position %1.</source>
        <translation>비밀번호의 %1번째 문자는 저장할 수 없습니다.</translation>
    </message>
    <message>
        <location filename="../console/AccountPage.cpp" line="120"/>
        <source>%1 is already in %2. Replace its password?</source>
        <translation>%1은(는) 이미 %2에 있습니다. 비밀번호를 바꿀까요?</translation>
    </message>
    <message>
        <location filename="../console/AccountPage.cpp" line="123"/>
        <source>The password of %1 in %2 was replaced.</source>
        <translation>%2의 %1 비밀번호를 바꿨습니다.</translation>
    </message>
    <message>
        <location filename="../console/AccountPage.cpp" line="126"/>
        <source>%1 was added to %2.</source>
        <translation>%1을(를) %2에 추가했습니다.</translation>
    </message>
    <message>
        <location filename="../console/AccountPage.cpp" line="142"/>
        <source>Delete the %1 selected accounts?</source>
        <translation>선택한 계정 %1개를 삭제할까요?</translation>
    </message>
    <message>
        <location filename="../console/AccountPage.cpp" line="146"/>
        <source>%1: %2 accounts deleted.</source>
        <translation>%1: 계정 %2개를 삭제했습니다.</translation>
    </message>
    <message>
        <location filename="../console/AccountPage.cpp" line="155"/>
        <source>Choose the row to free first.</source>
        <translation>먼저 초기화할 항목을 선택하세요.</translation>
    </message>
    <message>
        <location filename="../console/AccountPage.cpp" line="160"/>
        <source>%1: %2 is free again.</source>
        <translation>%1: %2 계정을 초기화했습니다.</translation>
    </message>
</context>
<context>
    <name>GameTabs</name>
    <message>
        <location filename="../console/GameTabs.cpp" line="77"/>
        <source>%1/%2</source>
        <translation>%1/%2</translation>
    </message>
    <message>
        <location filename="../console/GameTabs.cpp" line="78"/>
        <source>%1 all in use</source>
        <translation>%1 모두 사용 중</translation>
    </message>
    <message>
        <location filename="../console/GameTabs.cpp" line="87"/>
        <source>Free: %1    Held: %2    Switched off: %3</source>
        <translation>사용 가능: %1    사용 중: %2    꺼짐: %3</translation>
    </message>
</context>
<context>
    <name>KeyPage</name>
    <message>
        <location filename="../resources/KeyPage.ui" line="27"/>
        <source>Find a key or a holder IP</source>
        <translation>키 또는 사용 PC IP 찾기</translation>
    </message>
    <message>
        <location filename="../console/KeyPage.cpp" line="49"/>
        <source>Ctrl+Enter in the box</source>
        <translation>입력란에서 Ctrl+Enter</translation>
    </message>
    <message>
        <location filename="../console/KeyPage.cpp" line="110"/>
        <source>Choose a CD-key tab to add keys.</source>
        <translation>시디키를 추가하려면 시디키 탭을 선택하세요.</translation>
    </message>
    <message>
        <location filename="../console/KeyPage.cpp" line="115"/>
        <source>Saves into: %1 (not the tab shown; save or clear the box)</source>
        <translation>저장할 곳: %1 (지금 보이는 탭이 아닙니다. 저장하거나 입력란을 비우세요)</translation>
    </message>
    <message>
        <location filename="../console/KeyPage.cpp" line="117"/>
        <source>Saves into: %1</source>
        <translation>저장할 곳: %1</translation>
    </message>
    <message>
        <location filename="../console/KeyPage.cpp" line="151"/>
        <source>%1: a key was switched on.</source>
        <translation>%1: 키 하나를 켰습니다.</translation>
    </message>
    <message>
        <location filename="../console/KeyPage.cpp" line="152"/>
        <source>%1: a key was switched off.</source>
        <translation>%1: 키 하나를 껐습니다.</translation>
    </message>
    <message>
        <location filename="../console/KeyPage.cpp" line="178"/>
        <source>Choose one of the CD-key tabs first.</source>
        <translation>먼저 시디키 탭을 선택하세요.</translation>
    </message>
    <message>
        <location filename="../console/KeyPage.cpp" line="203"/>
        <source>%1: %2 keys added, %3 already listed.</source>
        <translation>%1: 키 %2개를 추가했습니다. %3개는 이미 있습니다.</translation>
    </message>
    <message>
        <location filename="../console/KeyPage.cpp" line="211"/>
        <source>%1 lines refused: %2.</source>
        <translation>%1개 행은 받지 않았습니다: %2.</translation>
    </message>
    <message>
        <location filename="../console/KeyPage.cpp" line="221"/>
        <source>Delete the %1 selected keys?</source>
        <translation>선택한 키 %1개를 삭제할까요?</translation>
    </message>
    <message>
        <location filename="../console/KeyPage.cpp" line="226"/>
        <source>%1: %2 keys deleted.</source>
        <translation>%1: 키 %2개를 삭제했습니다.</translation>
    </message>
    <message>
        <location filename="../console/KeyPage.cpp" line="235"/>
        <source>Choose the row to free first.</source>
        <translation>먼저 초기화할 항목을 선택하세요.</translation>
    </message>
    <message>
        <location filename="../console/KeyPage.cpp" line="240"/>
        <source>%1: the key is free again.</source>
        <translation>%1: 키를 초기화했습니다.</translation>
    </message>
</context>
<context>
    <name>Notice</name>
    <message>
        <location filename="../console/Notice.cpp" line="95"/>
        <source>The change was not saved: %1</source>
        <translation>변경 내용을 저장하지 못했습니다: %1</translation>
    </message>
</context>
<context>
    <name>PastedKeys</name>
    <message>
        <location filename="../store/PastedKeys.cpp" line="61"/>
        <source>line %1: &quot;%2&quot; holds a blank or a tab inside</source>
        <translation>%1행: &quot;%2&quot; 안에 공백이나 탭이 있습니다</translation>
    </message>
    <message>
        <location filename="../store/PastedKeys.cpp" line="65"/>
        <source>line %1 holds a control character</source>
        <translation>%1행에 제어 문자가 있습니다</translation>
    </message>
    <message>
        <location filename="../store/PastedKeys.cpp" line="70"/>
        <source>line %1: &quot;%2&quot; cannot be stored</source>
        <translation>%1행: 저장할 수 없는 문자 &quot;%2&quot;</translation>
    </message>
</context>
<context>
    <name>PoolPage</name>
    <message>
        <location filename="../console/PoolPage.cpp" line="93"/>
        <source>Free: %1    Held: %2    Switched off: %3</source>
        <translation>사용 가능: %1    사용 중: %2    꺼짐: %3</translation>
    </message>
    <message>
        <location filename="../console/PoolPage.cpp" line="97"/>
        <source>Free: %1    Held: %2</source>
        <translation>사용 가능: %1    사용 중: %2</translation>
    </message>
    <message>
        <location filename="../console/PoolPage.cpp" line="99"/>
        <source>    Unreadable: %1</source>
        <translation>    읽을 수 없음: %1</translation>
    </message>
    <message>
        <location filename="../console/PoolPage.cpp" line="101"/>
        <source>    All in use</source>
        <translation>    모두 사용 중</translation>
    </message>
    <message>
        <location filename="../console/PoolPage.cpp" line="111"/>
        <source>No PC holds this row.</source>
        <translation>이 항목을 사용 중인 PC가 없습니다.</translation>
    </message>
    <message>
        <location filename="../console/PoolPage.cpp" line="117"/>
        <source>Everything %1 held was released.</source>
        <translation>%1 PC가 사용하던 항목을 모두 해제했습니다.</translation>
    </message>
</context>
<context>
    <name>PoolTableModel</name>
    <message>
        <location filename="../console/PoolTableModel.cpp" line="61"/>
        <source>Unreadable entry, line %1</source>
        <translation>읽을 수 없는 항목, 줄 %1</translation>
    </message>
</context>
<context>
    <name>StatusPanel</name>
    <message>
        <location filename="../console/StatusPanel.cpp" line="19"/>
        <source>Multicast</source>
        <translation>멀티캐스트</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="21"/>
        <source>UDP</source>
        <translation>UDP</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="23"/>
        <source>WebSocket</source>
        <translation>WebSocket</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="36"/>
        <source>%1: gave back what it held</source>
        <translation>%1: 반납</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="38"/>
        <source>%1: still running</source>
        <translation>%1: 사용 중 알림</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="40"/>
        <source>%1: asked for the key list</source>
        <translation>%1: 키 목록 요청</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="41"/>
        <source>%1: sent a message</source>
        <translation>%1: 메시지</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="61"/>
        <source>Show the denied requests</source>
        <translation>거절된 요청 보기</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="68"/>
        <source>Show the latest messages</source>
        <translation>최근 메시지 보기</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="96"/>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="100"/>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="102"/>
        <source>Listening</source>
        <translation>수신 중</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="103"/>
        <source>Not listening: %1</source>
        <translation>수신 안 됨: %1</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="108"/>
        <source>Clients alive: %1</source>
        <translation>PC %1대 접속</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="109"/>
        <source>Requests/min: %1</source>
        <translation>1분 요청 %1건</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="112"/>
        <source>Last: %1 %2</source>
        <translation>최근: %1 %2</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="142"/>
        <source>All in use: %1</source>
        <translation>모두 사용 중: %1</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="151"/>
        <source>%1  %2</source>
        <translation>%1  %2</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="115"/>
        <source>No request yet</source>
        <translation>요청 없음</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="34"/>
        <source>%1: asked for %2</source>
        <translation>%1: %2 요청</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="121"/>
        <source>The server&apos;s status cannot be read: %1</source>
        <translation>서버 상태를 읽을 수 없습니다: %1</translation>
    </message>
    <message>
        <location filename="../console/StatusPanel.cpp" line="131"/>
        <source>Pairs free: D2 %1, W3 %2</source>
        <translation>남은 쌍: D2 %1, W3 %2</translation>
    </message>
</context>
<context>
    <name>TfSetup</name>
    <message>
        <location filename="../resources/TfSetup.ui" line="52"/>
        <source>Hours: 0 to 8,760 (a year)</source>
        <translation>시간: 0~8,760 (1년)</translation>
    </message>
    <message>
        <location filename="../resources/TfSetup.ui" line="60"/>
        <source>Cancel</source>
        <translation>취소</translation>
    </message>
    <message>
        <location filename="../console/TfSetup.cpp" line="49"/>
        <source>Enter the hours as a whole number from 0 to 8,760 (a year); nothing was saved.</source>
        <translation>시간은 0부터 8,760(1년)까지의 정수로 입력하세요. 저장하지 않았습니다.</translation>
    </message>
    <message>
        <location filename="../console/TfSetup.cpp" line="56"/>
        <source>Saved.</source>
        <translation>저장했습니다.</translation>
    </message>
    <message>
        <location filename="../console/TfSetup.cpp" line="58"/>
        <source>keys at random</source>
        <translation>시디키는 무작위로</translation>
    </message>
    <message>
        <location filename="../console/TfSetup.cpp" line="58"/>
        <source>keys in file order</source>
        <translation>시디키는 목록 순서대로</translation>
    </message>
    <message>
        <location filename="../console/TfSetup.cpp" line="60"/>
        <source>accounts free after %1 hours</source>
        <translation>계정은 %1시간 뒤 초기화</translation>
    </message>
    <message>
        <location filename="../console/TfSetup.cpp" line="61"/>
        <source>accounts never expire</source>
        <translation>계정은 초기화하지 않음</translation>
    </message>
    <message>
        <location filename="../console/TfSetup.cpp" line="62"/>
        <source>Settings saved: %1, %2.</source>
        <translation>설정을 저장했습니다: %1, %2.</translation>
    </message>
</context>
<context>
    <name>TfTavroCdkey</name>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="45"/>
        <source>All Diablo II CD keys are in use (%1/%2)</source>
        <translation>디아블로 2 시디키가 모두 사용 중입니다 (%1/%2)</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="46"/>
        <source>All Diablo II expansion CD keys are in use (%1/%2)</source>
        <translation>디아블로 2 확장팩 시디키가 모두 사용 중입니다 (%1/%2)</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="47"/>
        <source>All Warcraft III CD keys are in use (%1/%2)</source>
        <translation>워크래프트 3 시디키가 모두 사용 중입니다 (%1/%2)</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="49"/>
        <source>All Warcraft III expansion CD keys are in use (%1/%2)</source>
        <translation>워크래프트 3 확장팩 시디키가 모두 사용 중입니다 (%1/%2)</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="53"/>
        <source>All %1 accounts are in use (%2/%3)</source>
        <translation>%1 계정이 모두 사용 중입니다 (%2/%3)</translation>
    </message>
    <message>
        <location filename="../console/PoolPage.cpp" line="52"/>
        <source>Release everything this PC holds</source>
        <translation>이 PC 모두 해제</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="119"/>
        <source>Pool exhausted</source>
        <translation>모두 사용 중</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="141"/>
        <source>Update available</source>
        <translation>새 버전</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="142"/>
        <source>Version %1 is available; the package manager installs it.</source>
        <translation>새 버전 %1이(가) 있습니다. 패키지 관리자가 설치합니다.</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="177"/>
        <source>Latest messages</source>
        <translation>최근 메시지</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="177"/>
        <location filename="../console/TfTavroCdkey.cpp" line="185"/>
        <source>Time</source>
        <translation>시각</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="177"/>
        <source>Message</source>
        <translation>메시지</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="185"/>
        <source>Denied requests</source>
        <translation>거절된 요청</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="185"/>
        <source>PC</source>
        <translation>PC</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="185"/>
        <source>Game</source>
        <translation>게임</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="268"/>
        <source>No game catalogue yet: the lists show the pools of List.ini</source>
        <translation>게임 목록이 아직 없어 List.ini의 목록을 표시합니다</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="366"/>
        <source>PCs using keys or accounts: %1. Exit the server anyway?</source>
        <translation>PC %1대가 키나 계정을 쓰고 있습니다. 종료할까요?</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="504"/>
        <source>Rolvan Server</source>
        <translation>Rolvan 서버</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="505"/>
        <source>Pairs free: D2 %1, W3 %2</source>
        <translation>남은 쌍: D2 %1, W3 %2</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="510"/>
        <source>%1/%2</source>
        <translation>%1/%2</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="512"/>
        <source>%1 all in use</source>
        <translation>%1 모두 사용 중</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="515"/>
        <source>%1 (%2/%3)</source>
        <translation>%1 (%2/%3)</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="538"/>
        <source>%1: %2 of %3 free</source>
        <translation>%1: %3개 중 %2개 사용 가능</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="557"/>
        <source>The test message was sent.</source>
        <translation>테스트 메시지를 보냈습니다.</translation>
    </message>
    <message>
        <location filename="../console/TfTavroCdkey.cpp" line="558"/>
        <source>Only the server&apos;s own window sends the test message.</source>
        <translation>테스트 메시지는 서버 자체의 창에서만 보낼 수 있습니다.</translation>
    </message>
</context>
<context>
    <name>Tray</name>
    <message>
        <location filename="../console/Tray.cpp" line="27"/>
        <source>Usage</source>
        <translation>사용 현황</translation>
    </message>
</context>
<context>
    <name>UsagePage</name>
    <message>
        <location filename="../console/UsagePage.cpp" line="98"/>
        <source>Usage</source>
        <translation>사용 현황</translation>
    </message>
    <message>
        <location filename="../console/UsagePage.cpp" line="99"/>
        <source>The usage report is off: report_days in the [report] section of cdset.ini is 0. Set it to the number of days to keep.</source>
        <translation>사용 기록이 꺼져 있습니다: cdset.ini의 [report] 섹션에서 report_days가 0입니다. 보관할 일수로 설정하세요.</translation>
    </message>
    <message>
        <location filename="../console/UsagePage.cpp" line="110"/>
        <source>Held in the last 24 hours</source>
        <translation>최근 24시간 사용 중</translation>
    </message>
    <message>
        <location filename="../console/UsagePage.cpp" line="111"/>
        <source>Held in the last 30 days</source>
        <translation>최근 30일 사용 중</translation>
    </message>
    <message>
        <location filename="../console/UsagePage.cpp" line="221"/>
        <source>Held</source>
        <translation>사용 중</translation>
    </message>
    <message>
        <location filename="../console/UsagePage.cpp" line="237"/>
        <source>%1 denied</source>
        <translation>%1 거절</translation>
    </message>
    <message>
        <location filename="../console/UsagePage.cpp" line="257"/>
        <source>Dot: a request denied, none free</source>
        <translation>점: 남은 항목이 없어 거절된 요청</translation>
    </message>
</context>
</TS>
