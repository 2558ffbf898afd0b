#!/usr/bin/python3
"""Usage: entry_window.py WINE PROGRAM_FOLDER PROBE FTP_SERVER_PY

The entry window of tovrenza.exe under wine, on the stage's display
($DISPLAY, a 1920 x 1080 Xvfb), used as an operator would: keys and clicks
through xdotool, what the window shows read by window_probe.exe. Its servers
are on 127.0.0.1: pyftpdlib with a root of its own, and two scripted ones
that stall (no greeting; no answer to STOR). The settings go where the
program looks for them in the stage's wine prefix and are removed at the end.
With TOVRENZA_SHOTS set, pictures of the window go into that folder.
"""
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

wine, folder, probe_exe, server_py = sys.argv[1:5]
FORM, BOX = 'TovrenzaV1.2', '系统提示'
EDIT, BUTTON1, STATUS, PROGRESS, WAITING = 100, 300, 301, 302, 303
# The record's keys, field by field (field 2's is the hidden Label2's).
KEYS = ['专利权人', '发明人所在单位', '发明人', '专利类型', '专利名称\\软件著作权名称', '申请时间', '法律状态',
        '授权时间', '专利号', '公开日', '备注', '申请费', '文印', '实质审查费', '年费', '专利登记费',
        '证书印花税', '代理费', '备注1', 'Ostrel市补贴', '备注2', '备注3']
NAME, NUMBER = '数据采集装置', 'ZL202610123456.7'
RECORD = NAME + 'ljk.txt'


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def run(*command, timeout=30):
    """Status and output of `command`. The output goes through a file, not a
    pipe: a process wine starts meanwhile (its desktop) keeps what it was
    handed, and a pipe would then never end."""
    with tempfile.TemporaryFile() as out:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
        try:
            status = process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            raise Failure('%s did not end within %d s' % (' '.join(command[1:]), timeout))
        out.seek(0)
        return status, out.read().decode('utf-8', 'replace').replace('\r', '')


def probe(*arguments):
    return run(wine, probe_exe, *map(str, arguments))


def probe_text(*arguments):
    return probe(*arguments)[1].rstrip('\n')


def xdotool(*arguments):
    return run('xdotool', *map(str, arguments))[1].split()


def wait_for(what, seconds, test, step=0.05):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = test()
        if found:
            return found
        time.sleep(step)
    raise Failure('waited %g s for %s' % (seconds, what))


def x_window(name):
    found = xdotool('search', '--name', '^%s$' % name)
    return found[0] if found else None


def keys(*names):
    xdotool('windowfocus', '--sync', x_window(FORM))
    xdotool('key', '--delay', '30', *names)


def record_bytes(values):
    lines = ''.join('%s=%s\r\n' % (key, values.get(n, '')) for n, key in enumerate(KEYS, 1))
    return lines.encode('gbk')


class Shots:
    """Pictures of the display around the form, read from Xvfb's frame buffer."""

    def __init__(self):
        self.folder = os.environ.get('TOVRENZA_SHOTS')
        self.frame = os.path.join(os.environ.get('TOVRENZA_XVFB_FBDIR', ''), 'Xvfb_screen0')

    def take(self, name):
        if not self.folder or not os.path.exists(self.frame):
            return
        geometry = run('xdotool', 'getwindowgeometry', '--shell', x_window(FORM))[1]
        place = dict(line.split('=') for line in geometry.split())
        box = (int(place['X']), int(place['Y']), int(place['X']) + int(place['WIDTH']),
               int(place['Y']) + int(place['HEIGHT']))
        os.makedirs(self.folder, exist_ok=True)
        with open(os.path.join(self.folder, name + '.png'), 'wb') as out:
            out.write(png_of_xwd(open(self.frame, 'rb').read(), box))


def png_of_xwd(data, box):
    header = struct.unpack('>25I', data[:100])
    size, colours, width, height, line = header[0], header[19], header[4], header[5], header[12]
    pixels = data[size + colours * 12:]
    left, top = max(0, box[0]), max(0, box[1])
    right, bottom = min(width, box[2]), min(height, box[3])
    rows = []
    for y in range(top, bottom):
        row = pixels[y * line + left * 4:y * line + right * 4]
        rgb = bytearray(len(row) // 4 * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::4], row[1::4], row[0::4]
        rows.append(b'\0' + bytes(rgb))

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', right - left, bottom - top, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(b''.join(rows), 6)) + chunk(b'IEND', b''))


class ScriptedServer:
    """An FTP server that stalls: `greets` False never says a word; True
    answers the sign-in and then never answers STOR."""

    def __init__(self, greets):
        self.listener = socket.socket()
        self.listener.bind(('127.0.0.1', 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.greets = greets
        self.peers = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                peer, _ = self.listener.accept()
            except OSError:
                return
            self.peers.append(peer)
            if self.greets:
                threading.Thread(target=self.converse, args=(peer,), daemon=True).start()

    def converse(self, peer):
        replies = {'USER': '331 password', 'PASS': '230 in', 'TYPE': '200 ok', 'SYST': '215 UNIX',
                   'CWD': '250 ok', 'PORT': '200 ok', 'EPRT': '200 ok'}
        peer.sendall(b'220 ready\r\n')
        for line in peer.makefile('rb'):
            verb = line.split(b' ')[0].strip().decode('ascii', 'replace').upper()
            if verb in ('STOR', 'APPE'):
                continue   # the stall
            peer.sendall((replies.get(verb, '502 not here') + '\r\n').encode())

    def close(self):
        self.listener.close()
        for peer in self.peers:
            peer.close()


class Desk:
    """The program, its settings, its record folder and the FTP server."""

    def __init__(self, work):
        self.work = work
        self.root = os.path.join(work, 'root')
        self.records = os.path.join(work, 'records')
        os.makedirs(self.records)
        os.makedirs(self.root)
        _, out = run(wine, os.path.join(folder, 'tovrenza.com'), '--check')
        windows_path = out.split('\n')[0].split('设置文件：', 1)[-1]
        self.settings = run('winepath', '-u', windows_path)[1].strip()
        check(not os.path.exists(self.settings), self.settings + ' is there already: the prefix is not the test\'s own')
        os.makedirs(os.path.dirname(self.settings), exist_ok=True)
        self.records_windows = run('winepath', '-w', self.records)[1].strip()
        self.server = subprocess.Popen(['/usr/bin/python3', server_py, '--root', self.root, '--user', 'abc'],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       env=dict(os.environ, TOVRENZA_FTP_PASSWORD='314159'))
        self.ftp_port = int(self.server.stdout.readline().split()[1])
        self.program = None

    def write_settings(self, port, password='314159'):
        text = ('[upload]\r\nHost=127.0.0.1\r\nPort=%d\r\nAccount=abc\r\nPassword=%s\r\nRecordDirectory=%s\r\n'
                % (port, password, self.records_windows))
        with open(os.open(self.settings, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), 'w', newline='') as out:
            out.write(text)

    def start(self):
        self.program = subprocess.Popen([wine, os.path.join(folder, 'tovrenza.exe')],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for('the window', 30, lambda: x_window(FORM))
        wait_for('the window to be drawn', 10, lambda: probe('focus')[1].strip() == str(BUTTON1))
        xdotool('windowfocus', '--sync', x_window(FORM))
        xdotool('key', 'shift')   # the first key of a session can be lost

    def ended(self, seconds):
        try:
            return self.program.wait(seconds)
        except subprocess.TimeoutExpired:
            raise Failure('the program did not end within %g s' % seconds)

    def stop(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        self.server.kill()
        self.server.wait()
        if os.path.exists(self.settings):
            os.remove(self.settings)


def box():
    """The open box: its texts and buttons, once its text is there."""
    if not x_window(BOX):
        return None
    code, out = probe('box')
    lines = out.split('\n')
    return lines if code == 0 and any(line.startswith('text: ') for line in lines) else None


def box_text(lines):
    return '\n'.join(line[len('text: '):] for line in lines if line.startswith('text: '))


def box_saying(start):
    """The open box once its text starts with `start`."""
    lines = box()
    return lines if lines and box_text(lines).startswith(start) else None


def answer(lines, key='Return'):
    xdotool('windowfocus', '--sync', x_window(BOX))
    xdotool('key', key)
    wait_for('the box to close', 10, lambda: not x_window(BOX))


def test_window_at_rest(desk, shots):
    check(x_window(FORM), 'no window captioned ' + FORM)
    code, out = probe('layout', 96)
    check(code == 0, 'the layout is not as the form has it:\n' + out)
    check(probe_text('text', EDIT + 1) == 'Norvane', 'Edit1 does not start with Norvane')
    check(all(probe_text('text', EDIT + n) == '' for n in (2, 5, 22)), 'a field other than Edit1 is not empty')
    check(probe_text('shown', STATUS) == '0', 'lb_st shows at rest')
    shots.take('entry_window')


def test_typing(desk, shots):
    keys(*['Tab'] * 5)
    check(probe_text('focus') == str(EDIT + 5), 'Tab five times from Button1 is not 专利名称')
    xdotool('type', '--delay', '40', NAME)
    keys(*['Tab'] * 4)
    xdotool('type', '--delay', '40', NUMBER)
    check(probe_text('text', EDIT + 5) == NAME, '专利名称 is not what was typed: ' + probe_text('text', EDIT + 5))
    check(probe_text('text', EDIT + 9) == NUMBER, '专利号 is not what was typed: ' + probe_text('text', EDIT + 9))
    shots.take('typed')


def press_upload_with_the_mouse():
    geometry = run('xdotool', 'getwindowgeometry', '--shell', x_window(FORM))[1]
    place = dict(line.split('=') for line in geometry.split())
    # Button1's middle, at 96 dots per inch (the window's scale here).
    xdotool('mousemove', int(place['X']) + 708 + 140, int(place['Y']) + 595 + 44, 'click', '1')


def test_upload(desk, shots):
    press_upload_with_the_mouse()
    lines = wait_for('the result box', 30, box)
    shots.take('upload_done')
    check(box_text(lines).startswith('完成上传。'), 'the box after the upload says: ' + box_text(lines))
    check('button: 确定, default' in lines, 'the box has no default button 确定: %s' % lines)
    answer(lines)
    delivered = os.path.join(desk.root.encode(), RECORD.encode('gbk'))
    check(os.path.exists(delivered), 'no record under its GBK name on the server: %s' % os.listdir(desk.root.encode()))
    check(open(delivered, 'rb').read() == record_bytes({1: 'Norvane', 5: NAME, 9: NUMBER}),
          'the delivered record is not the form\'s, byte for byte')
    check(os.listdir(desk.records) == [], 'the delivered record is still in the record folder')


def test_refused_sign_in(desk, shots):
    desk.write_settings(desk.ftp_port, password='not-the-password')
    check(probe_text('focus') == str(BUTTON1), 'the focus did not go back to 上传 after the upload')
    keys('Return')
    lines = wait_for('the failure box', 30, box)
    shots.take('failure_box')
    check(box_text(lines).startswith('服务器连接失败。'), 'a refused sign-in says: ' + box_text(lines))
    answer(lines)
    kept = os.path.join(desk.records, RECORD)
    check(os.path.exists(kept) and open(kept, 'rb').read() == record_bytes({1: 'Norvane', 5: NAME, 9: NUMBER}),
          'the record of a refused sign-in was not kept as written')


def test_waiting_count_follows_the_record_folder(desk, shots):
    check(probe_text('text', WAITING) == '还有 1 条记录尚未上传。', 'the kept record is not counted: '
          + probe_text('text', WAITING))
    other = os.path.join(desk.records, '另一个ljk.txt')
    with open(other, 'wb') as out:   # as a window elsewhere would leave it
        out.write(record_bytes({1: 'Norvane', 5: '另一个'}))
    wait_for('the count to take a record left meanwhile', 10, lambda: probe_text('text', WAITING) == '还有 2 条记录尚未上传。')
    os.remove(other)   # as a --resend would
    wait_for('the count to drop it again', 10, lambda: probe_text('text', WAITING) == '还有 1 条记录尚未上传。')


def test_same_name_question(desk, shots):
    desk.write_settings(desk.ftp_port)
    keys(*['Tab'] * 11)
    xdotool('type', '--delay', '40', '改')
    keys(*['shift+Tab'] * 11)
    keys('Return')
    lines = wait_for('the same-name question', 30, box)
    shots.take('question_box')
    check('同名' in box_text(lines), 'the question does not speak of the same name: ' + box_text(lines))
    check('button: 是' in lines and 'button: 否, default' in lines, 'the question is not 是 / 否 with 否 the default: %s'
          % lines)
    answer(lines)   # Return: the default, 否
    time.sleep(0.5)
    check(not x_window(BOX), 'a box followed 否')
    kept = os.path.join(desk.records, RECORD)
    check(open(kept, 'rb').read() == record_bytes({1: 'Norvane', 5: NAME, 9: NUMBER}),
          '否 did not keep the earlier record')
    keys('Return')
    wait_for('the question again', 30, box)
    check(probe('press', '是')[0] == 0, 'no button 是')
    lines = wait_for('the result box after 是', 30, lambda: box_saying('完成上传。'))
    answer(lines)
    delivered = os.path.join(desk.root.encode(), RECORD.encode('gbk'))
    check(open(delivered, 'rb').read() == record_bytes({1: 'Norvane', 5: NAME, 9: NUMBER, 11: '改'}),
          'after 是 the server does not have the new record')
    check(os.listdir(desk.records) == [], 'the record is still in the record folder after 是')


def press_and_cancel(desk, shots, server, picture):
    desk.write_settings(server.port)
    keys('Return')
    if server.greets:
        wait_for('lb_st during the upload', 20, lambda: probe_text('shown', STATUS) == '1')
    wait_for('the status line', 20, lambda: probe_text('text', PROGRESS) != '')
    time.sleep(1)   # well inside the wait
    shots.take(picture)
    status = probe_text('text', PROGRESS)
    keys('Escape')
    pressed = time.monotonic()
    wait_for('the box after Esc', 5, lambda: x_window(BOX), step=0.02)
    took = time.monotonic() - pressed
    lines = wait_for('the box\'s text', 10, box)
    shots.take(picture.replace('status_line', 'cancel_box').replace('upload_running', 'upload_cancelled'))
    check(box_text(lines).startswith('上传已取消。'), 'Esc did not cancel: ' + box_text(lines))
    answer(lines)
    return status, took


def test_status_line_during_an_upload(desk, shots):
    server = ScriptedServer(greets=True)
    try:
        status, _ = press_and_cancel(desk, shots, server, 'upload_running')
    finally:
        server.close()
    check('Esc' in status, 'the status line does not say how to cancel: ' + status)
    check(os.path.exists(os.path.join(desk.records, RECORD)), 'a cancelled upload did not keep its record')


def test_esc_during_a_stalled_greeting(desk, shots):
    server = ScriptedServer(greets=False)
    try:
        _, took = press_and_cancel(desk, shots, server, 'status_line')
    finally:
        server.close()
    check(took < 1.0, 'Esc took %.2f s to cancel a stalled greeting' % took)
    print('  Esc cancelled a stalled greeting in %.2f s' % took)


def test_close_during_an_upload(desk, shots):
    server = ScriptedServer(greets=False)
    try:
        desk.write_settings(server.port)
        keys('Return')
        wait_for('the status line', 20, lambda: probe_text('text', PROGRESS) != '')
        probe('close')
        lines = wait_for('the box after the close', 5, box)
        check(box_text(lines).startswith('上传已取消。'), 'the close did not cancel: ' + box_text(lines))
        answer(lines)
        check(desk.ended(10) == 0, 'the program did not end with 0')
    finally:
        server.close()


def set_dpi(dpi):
    run(wine, 'reg', 'add', r'HKCU\Control Panel\Desktop', '/v', 'LogPixels', '/t', 'REG_DWORD', '/d', str(dpi), '/f')


def test_scaled_screen(desk, shots):
    # Read once a program starts: the probe has to see what the window sees.
    set_dpi(144)
    try:
        desk.start()
        code, out = probe('layout', 144)
        check(code == 0, 'at 144 dots per inch the layout is not the form\'s scaled:\n' + out)
        check('scrolls' in out, 'the form at 1.5 on a 1920 x 1080 screen does not scroll: ' + out)
        keys(*['Tab'] * 11)
        check(probe_text('focus') == str(EDIT + 11), 'Tab eleven times is not 备注')
        check(probe_text('shown', EDIT + 11) == '1', '备注 did not scroll into view when it took the focus')
        check(probe_text('shown', BUTTON1) == '1', '上传 is out of view while the fields scroll')
        shots.take('scaled_1.5')
        probe('close')
        check(desk.ended(10) == 0, 'the program did not end with 0')
    finally:
        set_dpi(96)


TESTS = [test_window_at_rest, test_typing, test_upload, test_refused_sign_in,
         test_waiting_count_follows_the_record_folder, test_same_name_question,
         test_status_line_during_an_upload, test_esc_during_a_stalled_greeting, test_close_during_an_upload,
         test_scaled_screen]


def main():
    shots = Shots()
    failed = 0
    with tempfile.TemporaryDirectory(prefix='tovrenza-window-') as work:
        desk = Desk(work)
        try:
            desk.write_settings(desk.ftp_port)
            desk.start()
            for test in TESTS:
                started = time.monotonic()
                try:
                    test(desk, shots)
                    print('ok %s (%.1f s)' % (test.__name__, time.monotonic() - started))
                except Failure as failure:
                    print('FAIL %s: %s' % (test.__name__, failure))
                    failed += 1
                    break   # the window's state is no longer the next test's
        finally:
            desk.stop()
    print('%d passed, %d failed' % (TESTS.index(test) + 1 - failed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
