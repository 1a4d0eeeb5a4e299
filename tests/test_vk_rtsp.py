"""The recorder's RTSP client as vk_rtsp runs it, against real RTSP peers on 127.0.0.1:
gst-rtsp-server (tests/rtsp_camera.py: a live H.264 camera with Basic or Digest auth, and a file
with a finite play range) and a scripted camera for the faults (tests/rtsp_responder.py). Files are
checked with ffprobe; every run has its own root, where the recorder log is written."""
import functools
import glob
import os
import signal
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hxengine  # noqa: E402
from rtsp_peers import (PASSWORD, Peer, assert_live_length, camera, peers, probe, responder, video,  # noqa: E402,F401
                        window)

VK_RTSP = os.path.join(hxengine.BUILD, "vk_rtsp")
ENGINE_ARGS = ["-R", "x", "-N", "12", "-4", "-d", "2", "-H", "-t", "-F", "/tmp/rec.mp4", "-w", "640", "-h", "480",
               "-f", "10", "-b", "1000000", "-B", "1000000", "-C", "1"]


def make_root(folder):
    (folder / "tmp").mkdir(parents=True)
    return str(folder)


@pytest.fixture
def root(tmp_path):
    return make_root(tmp_path / "root")


@pytest.fixture(scope="module")
def h264(tmp_path_factory):
    """Two seconds of H.264 without B-frames, as Annex B, for the scripted camera (made once: the
    cameras only read it)."""
    path = str(tmp_path_factory.mktemp("clip") / "clip.264")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10",
                    "-t", "2", "-c:v", "libx264", "-bf", "0", "-g", "10", "-bsf:v", "h264_mp4toannexb", "-f", "h264",
                    path], check=True, timeout=60)
    return path


def start_vk(root, args, env=None):
    err = open(os.path.join(root, "stderr.txt"), "w")
    proc = subprocess.Popen([VK_RTSP, "--root", root] + args, stdout=subprocess.DEVNULL, stderr=err,
                            env=dict(os.environ, **(env or {})))
    return proc


def stderr_of(root):
    return open(os.path.join(root, "stderr.txt")).read()


def run_vk(root, args, env=None, timeout=60):
    """(exit status, standard error, seconds taken)."""
    t0 = time.time()
    proc = start_vk(root, args, env)
    proc.wait(timeout=timeout)
    return proc.returncode, stderr_of(root), time.time() - t0


def log_text(root):
    return "".join(open(p).read() for p in glob.glob(root + "/var/log/vesk/Vidkeep_*.log"))


def has_hint_track(info):
    return any(s["codec_type"] == "data" and s.get("codec_tag_string") == "rtp " for s in info["streams"])


@pytest.mark.parametrize("auth", ["basic", "digest"])
def test_engine_command_line_records_the_asked_length(peers, root, auth):
    cam = camera(peers, auth)
    status, err, _ = run_vk(root, ENGINE_ARGS + ["-u", "user", PASSWORD, cam.url("live")])
    assert status == 0, err
    info = probe(root + "/tmp/rec.mp4")
    assert video(info)["codec_name"] == "h264"
    assert_live_length(info, 2)
    assert has_hint_track(info)
    assert cam.saw("TEARDOWN")
    assert [r.split()[0] for r in cam.requests()] == ["OPTIONS", "DESCRIBE", "SETUP", "PLAY", "TEARDOWN"]
    assert "Started playing session" in err and window(2) in err
    for text in (err, log_text(root)):
        assert PASSWORD not in text and "p%40ss" not in text


def test_password_from_the_environment(peers, root):
    cam = camera(peers, "digest")
    args = ["-d", "2", "-F", "/tmp/rec.mp4", "-w", "640", "-h", "480", "-f", "10", "-u", "user", "-", cam.url("live")]
    status, err, _ = run_vk(root, args, env={"VIDKEEP_RTSP_PASSWORD": PASSWORD})
    assert status == 0, err
    assert_live_length(probe(root + "/tmp/rec.mp4"), 2)
    assert window(2) in err


def test_wrong_password_leaves_no_file(peers, root):
    cam = camera(peers, "digest")
    status, err, _ = run_vk(root, ["-d", "2", "-F", "/tmp/rec.mp4", "-u", "user", "wrong", cam.url("live")])
    assert status == 1
    assert "Failed to get a SDP description for the URL \"%s\": 401" % cam.url("live") in err
    assert not os.path.exists(root + "/tmp/rec.mp4")


@pytest.mark.parametrize("sig", [signal.SIGHUP, signal.SIGUSR1])
def test_signal_ends_the_recording_with_a_playable_file(peers, root, sig):
    cam = camera(peers)
    # -n: the recorder says when the camera's first packets came (a loaded camera is slow to
    # start); two seconds of frames after them, the signal.
    proc = start_vk(root, ["-n", "-d", "20", "-F", "/tmp/rec.mp4", cam.url("live")])
    hxengine.wait_for("first packets", lambda: "Data packets have begun arriving" in stderr_of(root), 60)
    time.sleep(2)
    proc.send_signal(sig)
    assert proc.wait(timeout=10) == 0
    assert "Got shutdown signal\n" in stderr_of(root)
    info = probe(root + "/tmp/rec.mp4")
    assert 1.0 <= float(info["format"]["duration"]) <= 3.5
    assert cam.saw("TEARDOWN")


def test_continuous_play_replays_into_one_file(peers, root, h264):
    # The scripted camera answers every PLAY at once and starts its clip again from its first frame,
    # as a camera replaying the asked range does. (gst-rtsp-server repositions its live pipeline on
    # every further PLAY, and on a loaded machine that can hang the whole camera: no answer to that
    # PLAY nor to anyone after it, and the recorder's watchdog rightly ends the run with status 1.)
    cam = responder(peers, h264, fps=25)
    proc = start_vk(root, ["-c", "-d", "1", "-F", "/tmp/rec.mp4", cam.url("live")])
    # The watchdog ends the run at its length and ten seconds whatever -c says: until then, or the
    # third play.
    end = time.time() + 20
    while stderr_of(root).count("Started playing session") < 3 and proc.poll() is None and time.time() < end:
        time.sleep(0.05)
    assert proc.poll() is None, stderr_of(root)
    proc.send_signal(signal.SIGHUP)
    assert proc.wait(timeout=10) == 0, stderr_of(root)
    assert "Got shutdown signal\n" in stderr_of(root)
    assert len([r for r in cam.requests() if r.startswith("PLAY")]) >= 3
    info = probe(root + "/tmp/rec.mp4")
    # One timeline: the frames of every play, one after the other (25 frames a second).
    frames = int(video(info)["nb_frames"])
    assert frames >= 40
    assert abs(float(info["format"]["duration"]) - frames / 25) <= 0.5


HUNG = [
    ("silent PLAY", ["-d", "1"], {"PLAY": "silent"}, 11),  # a camera that never answers PLAY
    ("no length", ["-d", "0"], {}, 10),  # a live stream without a length records until the watchdog
]


def test_watchdog_ends_a_hung_recording(peers, tmp_path, h264):
    """The watchdog ends a run at its length and ten seconds. Each hung run waits all of that out,
    so they run side by side, each with its own camera and root."""
    runs = []
    for n, (case, args, script, seconds) in enumerate(HUNG):
        root = make_root(tmp_path / ("hung%d" % n))
        cam = responder(peers, h264, script, name="responder%d" % n)
        runs.append((case, args, seconds, root, time.time(), start_vk(root, args + ["-F", "/tmp/rec.mp4",
                                                                                    cam.url("cam")])))
    # Each run's own end, seen within a poll's step of it.
    ended = {}
    limit = time.time() + max(seconds for _, _, _, seconds in HUNG) + 120
    while len(ended) < len(runs) and time.time() < limit:
        for case, _, _, _, _, proc in runs:
            if case not in ended and proc.poll() is not None:
                ended[case] = time.time()
        time.sleep(0.05)
    for case, _, _, _, _, proc in runs:
        if case not in ended:
            proc.kill()
            proc.wait()
    for case, args, seconds, root, t0, proc in runs:
        assert case in ended, "%s: still running" % case
        err = stderr_of(root)
        assert proc.returncode == 1, (case, err)
        # Not before the watchdog's time; its message says it ended the run (how long after its
        # time the process ended measures only the machine).
        assert ended[case] - t0 >= seconds - 0.5, case
        assert "Recording took too much time -> ending the process" in log_text(root), case
        if args[1] == "0":
            pid = err.split("kill -HUP ")[1].split('"')[0]
            assert ("Receiving streamed data (signal with \"kill -HUP %s\" or \"kill -USR1 %s\" to terminate)...\n"
                    % (pid, pid)) in err


@pytest.mark.parametrize("script,text", [
    ({"DESCRIBE": 404}, "Failed to get a SDP description for the URL \"{url}\": 404 Not Found\n"),
    ({"PLAY": 454}, "Failed to start playing session: 454 Session Not Found\n"),
    ({"DESCRIBE": "no-media"}, "This session has no media subsessions (i.e., no \"m=\" lines)\n"),
    ({"OPTIONS": 401, "DESCRIBE": 401}, "Failed to get a SDP description for the URL \"{url}\": 401 Unauthorized\n"),
    ({"SETUP": 461}, "Failed to setup \"video/H264\" subsession: 461 Unsupported Transport\n"),
])
def test_refused_stream_leaves_no_file(peers, root, h264, script, text):
    cam = responder(peers, h264, script)
    status, err, _ = run_vk(root, ["-d", "3", "-F", "/tmp/rec.mp4", "-u", "user", "pass", cam.url("cam")])
    assert status == 1
    assert text.format(url=cam.url("cam")) in err
    # Nothing ahead of the reason about options the command line never named (the size and rate).
    assert "Warning" not in err, err
    assert not os.path.exists(root + "/tmp/rec.mp4")


def test_redirect_loop_ends_the_recording(peers, root, h264):
    """A camera that sends every DESCRIBE back to itself: a few redirects are followed, then the
    recording ends as refused, long before its watchdog, with a line in the log."""
    cam = responder(peers, h264, {"DESCRIBE": "redirect"})
    status, err, _ = run_vk(root, ["-d", "30", "-F", "/tmp/rec.mp4", cam.url("cam")], timeout=120)
    assert status == 1
    assert "Failed to get a SDP description for the URL \"%s\": more than 3 redirects\n" % cam.url("cam") in err
    log = log_text(root)
    assert "Camera redirected the request more than 3 times -> recording ended" in log
    assert "Recording took too much time" not in log
    describes = [r for r in cam.requests() if r.startswith("DESCRIBE")]
    assert 2 <= len(describes) <= 5, describes
    assert not os.path.exists(root + "/tmp/rec.mp4")


@pytest.mark.parametrize("scheme", ["basic", "digest"])
@pytest.mark.parametrize("origin_asks", [True, False], ids=["origin-asked-first", "origin-redirects-at-once"])
def test_a_redirect_to_another_host_gets_no_credentials(peers, root, h264, scheme, origin_asks):
    """The camera sends DESCRIBE on to a second address, which asks for credentials: it gets none
    (neither the Basic password nor a Digest answer to its own nonce), and the recording ends as
    refused, with the reason."""
    other = responder(peers, h264, {"challenge": scheme}, name="other", host="127.0.0.2")
    script = {"DESCRIBE": {"redirect": other.url("cam")}}
    if origin_asks:
        script["challenge"] = scheme
    cam = responder(peers, h264, script)
    status, err, _ = run_vk(root, ["-d", "3", "-F", "/tmp/rec.mp4", "-u", "cam", "s3cret", cam.url("hop1")])
    assert status == 1
    assert [r for r in other.requests() if " auth" in r] == []
    if origin_asks:
        assert "DESCRIBE %s auth %s" % (cam.url("hop1"), scheme.capitalize()) in cam.requests()
    assert ("Failed to get a SDP description for the URL \"%s\": redirected to another host (%s), which is not "
            "given the credentials\n" % (cam.url("hop1"), other.url("cam"))) in err
    assert "Camera redirected the request to another host -> recording ended" in log_text(root)
    assert "s3cret" not in err + log_text(root)
    assert not os.path.exists(root + "/tmp/rec.mp4")


def test_a_redirect_to_another_host_without_credentials_is_followed(peers, root, h264):
    other = responder(peers, h264, name="other", host="127.0.0.2")
    cam = responder(peers, h264, {"DESCRIBE": {"redirect": other.url("cam")}})
    status, err, _ = run_vk(root, ["-d", "2", "-F", "/tmp/rec.mp4", cam.url("hop1")])
    assert status == 0, err
    assert video(probe(root + "/tmp/rec.mp4"))["codec_name"] == "h264"
    assert other.saw("TEARDOWN")


@pytest.mark.parametrize("scheme", ["basic", "digest"])
def test_a_redirect_on_the_same_camera_still_records(peers, root, h264, scheme):
    cam = responder(peers, h264, {"challenge": scheme, "DESCRIBE": {"redirect": "/live"}})
    status, err, _ = run_vk(root, ["-d", "2", "-F", "/tmp/rec.mp4", "-u", "cam", "s3cret", cam.url("hop1")])
    assert status == 0, err
    assert video(probe(root + "/tmp/rec.mp4"))["codec_name"] == "h264"
    requests = cam.requests()
    assert "DESCRIBE %s auth %s" % (cam.url("hop1"), scheme.capitalize()) in requests
    assert "DESCRIBE %s auth %s" % (cam.url("live"), scheme.capitalize()) in requests
    assert cam.saw("TEARDOWN")


@pytest.mark.parametrize("planted", ["file", "symlink"])
def test_planted_output_is_never_written(peers, root, h264, tmp_path, planted):
    cam = responder(peers, h264)
    target = str(tmp_path / "target")
    with open(target, "w") as f:
        f.write("keep")
    if planted == "file":
        os.rename(target, root + "/tmp/rec.mp4")
    else:
        os.symlink(target, root + "/tmp/rec.mp4")
    status, err, _ = run_vk(root, ["-d", "2", "-F", "/tmp/rec.mp4", cam.url("cam")])
    assert status == 1
    # The message names the file it would not write.
    assert "Failed to create QuickTime file sink for /tmp/rec.mp4: File exists\n" in err
    assert "stdout" not in err
    assert open(root + "/tmp/rec.mp4").read() == "keep"


@functools.lru_cache(maxsize=None)
def usage():
    """The tool's own usage (the one --help prints): short, and it names --root DIR."""
    return subprocess.run([VK_RTSP, "--help"], capture_output=True, text=True, timeout=30).stdout


@pytest.fixture(scope="module")
def untouched(tmp_path_factory, h264):
    """One scripted camera for every usage case: none may send it a request, so its journal stays
    empty through all of them."""
    started = []

    def start(argv, name, host="127.0.0.1"):
        started.append(Peer(argv, str(tmp_path_factory.mktemp(name)), name, host))
        return started[-1]
    yield responder(start, h264, name="untouched")
    for p in started:
        p.stop()


@pytest.mark.parametrize("args,text", [
    (["-i"], "The -i and -q (or -4) flags cannot both be used!\n"),
    (["-r"], "The -r and -q (or -4 or -i) flags cannot both be used!\n"),
    (["-p", "3"], "bad port number: 3 (must be even, and in the range (0,65536))\n"),
    (["-S", "-1"], "offset argument to \"-S\" must be >= 0\n"),
    (["-d", "5", "-T", "80"], "The -t and -T flags cannot both be used!\n"),
    (["-a", "-v"], "The -a and -v flags cannot both be used!\n"),
    (["-o", "-O"], "The -o and -O flags cannot both be used!\n"),
    (["-u", "user"], ""),
    (["-d", "five"], ""),
    (["record", "-d", "5"], ""),
    ([], ""),
])
def test_usage_errors_send_nothing(untouched, root, args, text):
    cam = untouched
    status, err, _ = run_vk(root, args + [cam.url("cam")])
    assert status == 2
    text_usage = usage()
    assert text_usage.startswith("usage: vk_rtsp [--root DIR] ") and len(text_usage) < 400, text_usage
    assert err.endswith(text + text_usage)
    assert VK_RTSP not in err
    assert cam.requests() == []
    assert os.listdir(root + "/tmp") == []


def test_sdp_range_with_slop(peers, root, tmp_path):
    clip = str(tmp_path / "clip.mp4")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10",
                    "-t", "3", "-c:v", "libx264", "-bf", "0", "-g", "10", clip], check=True, timeout=60)
    cam = camera(peers, file=clip)
    status, err, _ = run_vk(root, ["-d", "-2", "-F", "/tmp/rec.mp4", cam.url("file")])
    assert status == 0, err
    assert "Receiving streamed data (for up to 5.000000 seconds)...\n" in err
    # Ended by its window, not by the watchdog (a time would not tell them apart under load).
    assert "Recording took too much time" not in log_text(root)
    assert 2.5 <= float(probe(root + "/tmp/rec.mp4")["format"]["duration"]) <= 3.5


def test_qos_report_and_arrival_notice(peers, root, h264):
    cam = responder(peers, h264)
    status, err, _ = run_vk(root, ["-n", "-Q", "5", "-d", "3", "-F", "/tmp/rec.mp4", cam.url("cam")])
    assert status == 0, err
    assert err.count("Data packets have begun arriving [") == 1
    report = err[err.index("begin_QOS_statistics\n"):err.index("end_QOS_statistics\n")].splitlines()[1:]
    keys = [line.split("\t")[0] for line in report]
    assert keys == ["subsession", "num_packets_received", "num_packets_lost", "elapsed_measurement_time",
                    "kBytes_received_total", "measurement_sampling_interval_ms", "kbits_per_second_min",
                    "kbits_per_second_ave", "kbits_per_second_max", "packet_loss_percentage_min",
                    "packet_loss_percentage_ave", "packet_loss_percentage_max", "inter_packet_gap_ms_min",
                    "inter_packet_gap_ms_ave", "inter_packet_gap_ms_max"]
    values = dict(line.split("\t") for line in report)
    assert values["subsession"] == "video/H264"
    assert values["measurement_sampling_interval_ms"] == "500"
    assert values["num_packets_lost"] == "0"
    frames = int(video(probe(root + "/tmp/rec.mp4"))["nb_frames"])
    assert int(values["num_packets_received"]) == frames
    assert 25 <= frames <= 35
    # The slop is 0 with QOS measurement on.
    assert "Receiving streamed data (for up to 3.000000 seconds)...\n" in err


def test_qos_report_of_a_stream_that_sent_nothing(peers, root, h264):
    cam = responder(peers, h264, {"frames": 0})
    status, err, _ = run_vk(root, ["-Q", "-d", "1", "-F", "/tmp/rec.mp4", cam.url("cam")])
    assert status == 1
    assert ("num_packets_received\t0\nnum_packets_lost\t0\n" in err)
    assert ("kbits_per_second_min\tunavailable\nkbits_per_second_ave\tunavailable\n"
            "kbits_per_second_max\tunavailable\npacket_loss_percentage_min\t100.000000\n"
            "packet_loss_percentage_ave\t100.000000\npacket_loss_percentage_max\t100.000000\nend_QOS_statistics\n") in err
    assert not os.path.exists(root + "/tmp/rec.mp4")


@pytest.mark.parametrize("frames", [15, 0])
def test_gap_check_ends_a_stalled_stream(peers, root, h264, frames):
    cam = responder(peers, h264, {"frames": frames})
    # Three seconds of gap: a camera on a loaded machine may take a second or two to send its
    # first frame. The message says the gap check, not the 20 s, ended the run (a time would not
    # tell them apart on a loaded machine).
    status, err, _ = run_vk(root, ["-D", "3", "-d", "20", "-F", "/tmp/rec.mp4", cam.url("cam")])
    assert "Closing session, because we stopped receiving packets.\n" in err
    if frames == 0:
        assert status == 1
        assert not os.path.exists(root + "/tmp/rec.mp4")
        return
    assert status == 0, err
    # The last frame is still in libavformat's parser (it waits for the next one to begin).
    assert int(video(probe(root + "/tmp/rec.mp4"))["nb_frames"]) in (14, 15)


def test_options_only(peers, root, h264):
    cam = responder(peers, h264)
    status, err, _ = run_vk(root, ["-o", "-V", cam.url("cam")])
    assert status == 0
    assert err.endswith("RTSP \"OPTIONS\" request returned: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\n")
    assert [r.split()[0] for r in cam.requests()] == ["OPTIONS"]
