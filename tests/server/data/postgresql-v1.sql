--
-- PostgreSQL database dump
--

\restrict iEM6J5aJtqw2LpUcNvIOjtAenDd398XOLr8KaKNZg7cedZRDcrGXUGsSLU7K0kn

-- Dumped from database version 15.18 (Debian 15.18-0+deb12u1)
-- Dumped by pg_dump version 15.18 (Debian 15.18-0+deb12u1)

SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET xmloption = content;
SET client_min_messages = warning;
SET row_security = off;

SET default_tablespace = '';

SET default_table_access_method = heap;

--
-- Name: t_appliedentry; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.t_appliedentry (
    entrykey text NOT NULL
);


--
-- Name: t_issuecardrecord; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.t_issuecardrecord (
    registerid text,
    cardno text,
    roomno text,
    cardtype integer,
    lastcheckintime timestamp(0) without time zone,
    checkintime timestamp(0) without time zone,
    checkouttime timestamp(0) without time zone,
    iscopy boolean,
    guestname text,
    opratingtime timestamp(0) without time zone
);


--
-- Name: t_room; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.t_room (
    roomno text NOT NULL,
    lastcheckintime timestamp(0) without time zone
);


--
-- Data for Name: t_appliedentry; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.t_appliedentry (entrykey) FROM stdin;
ffb30aa5a8de57e02b688f32e7f22aaf
11794956b10c0ae9fdcffac518ea47ba
\.


--
-- Data for Name: t_issuecardrecord; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.t_issuecardrecord (registerid, cardno, roomno, cardtype, lastcheckintime, checkintime, checkouttime, iscopy, guestname, opratingtime) FROM stdin;
PMS-CLI	167154693	0000101	1	2026-12-15 20:08:55	2026-12-15 14:00:00	2026-12-17 12:00:00	f	王'小明	2026-12-15 20:08:55
PMS-CLI	167154693	0000101	1	2026-12-15 20:08:55	2026-12-15 14:00:00	2026-12-17 12:00:00	t	王'小明	2026-12-15 20:08:55
\.


--
-- Data for Name: t_room; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.t_room (roomno, lastcheckintime) FROM stdin;
0000101	2026-12-15 20:08:55
\.


--
-- Name: t_appliedentry t_appliedentry_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.t_appliedentry
    ADD CONSTRAINT t_appliedentry_pkey PRIMARY KEY (entrykey);


--
-- Name: t_room t_room_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.t_room
    ADD CONSTRAINT t_room_pkey PRIMARY KEY (roomno);


--
-- Name: t_issuecardrecord_roomno; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX t_issuecardrecord_roomno ON public.t_issuecardrecord USING btree (roomno);


--
-- PostgreSQL database dump complete
--

\unrestrict iEM6J5aJtqw2LpUcNvIOjtAenDd398XOLr8KaKNZg7cedZRDcrGXUGsSLU7K0kn

